/*
 * Checks what is built from a compiled source: the image, which runs from address 0 up to and
 * including here, and the log, a hex dump followed by the dictionary entries, first in summary and
 * then in detail. Sources go through compile_text, and the built text is compared line by line;
 * the size-limited sink and the listing of single cells are also driven directly. Expected
 * addresses follow from the layout of an entry: six header bytes, a two-byte code field, then the
 * body.
 */
#include <gtest/gtest.h>

#include "xcomp/helpers.h"

namespace {

using Lines = std::vector<std::string>;

// The byte at here belongs to the image, so its size is here + 1 and even an empty source yields
// one zero byte.
TEST(Listing, EmptySource) {
  Compiled r = compile_text("  \n ");
  ASSERT_TRUE(r.ok);
  Outputs out;
  ASSERT_TRUE(build_outputs(*r.c, out));
  EXPECT_EQ(out.bin, std::string(1, '\0'));
  EXPECT_EQ(out.log, "\r\n#0000: #00 \r\n\r\n");
}

TEST(Listing, HexDumpLines) {
  // Three bytes are stored and here is then set to 0x10, giving 0x10 + 1 = 17 bytes: sixteen fill
  // the first dump line and the last one opens a second.
  Compiled r = compile_text("12 , 0 , 255 , #0010 !$H");
  Outputs out;
  ASSERT_TRUE(build_outputs(*r.c, out));
  EXPECT_EQ(out.bin.size(), 17u);
  EXPECT_EQ(out.log,
            "\r\n#0000: #0C #00 #FF #00 #00 #00 #00 #00 #00 #00 #00 #00 #00 #00 #00 #00 \r\n"
            "#0010: #00 \r\n\r\n");
}

// A line costs its length plus 2 for CR LF: 12 + 12 = 24 fits, 12 + 13 = 25 does not. Nothing is
// taken after the cut, so "x" is dropped although 12 + 3 would fit. In the last case six empty
// lines reach 24 and the seventh causes the cut.
TEST(Listing, SinkCutsAtItsLimitWithOneLine) {
  const std::string cut = std::string(listing_cut_line) + "\r\n";
  const struct {
    std::vector<std::string> lines;
    std::string text;
  } cases[] = {
      {{"0123456789", "abcdefghij"}, "0123456789\r\nabcdefghij\r\n"},  // 24 bytes: exactly the limit
      {{"0123456789", "abcdefghijk", "x"}, "0123456789\r\n" + cut},     // the second would pass it
      {{"0123456789", "", "", "", "", "", "", ""}, "0123456789\r\n\r\n\r\n\r\n\r\n\r\n\r\n" + cut},
  };
  for (const auto& [lines, text] : cases) {
    ListingSink sink;
    sink.limit = 24;
    for (const std::string& line : lines) listing_put(sink, line);
    EXPECT_EQ(sink.text, text) << lines.size();
    // The cut line is not counted in size, which stays within the limit even where text grows past
    // it.
    EXPECT_LE(sink.size, 24u);
  }
}

// The prelude, then primitives whose names carry inline operands.
const std::string operand_words = ccodes_prelude +
    "7 RCODE jump 7 RCODE bronz 7 RCODE loopex 7 RCODE +loopex 7 RCODE $jeex 7 RCODE X ";

TEST(Listing, CompiledCellsByName) {
  // A> leaves compiling, so $DEP lays down raw cells; T's body starts at 0x418 + 6 + 2 = 0x420.
  Compiled r = compile_text(operand_words + "#0418 !$H : T A> ' 2bliteral $DEP #00FF $DEP ' X $DEP <A");
  ASSERT_TRUE(r.ok) << r.c->failure;
  Lines lines;
  std::uint16_t a = list_cell(*r.c, 0x420, lines);
  // The first call consumed the literal word and its operand and returned 0x424; this one takes
  // only the two bytes of X.
  a = list_cell(*r.c, a, lines);
  EXPECT_EQ(a, 0x426);
  EXPECT_EQ(lines, (Lines{"#0420  2bliteral", "#0422  #00FF", "#0424  X"}));
}

struct CellCase {
  const char* body;  // compiled into the colon definition T at 0x0470
  Lines lines;
};

TEST(Listing, DetailOfEachOperandKind) {
  const CellCase cases[] = {
      {"5", {"#0470  1bliteral", "#0472  #05"}},
      {"-2", {"#0470  2bliteral", "#0472  #FFFE"}},
      {"jump A> #0102 $DEP", {"#0470  jump", "#0472  #0102"}},
      {"bronz A> #0102 $DEP", {"#0470  bronz", "#0472  #0102"}},
      {"loopex A> #0102 $DEP", {"#0470  loopex", "#0472  #0102"}},
      {"+loopex A> #0102 $DEP", {"#0470  +loopex", "#0472  #0102"}},
      {"$jeex A> #0102 $DEP", {"#0470  $jeex", "#0472  #0102"}},
      {"X T", {"#0470  X", "#0472  T"}},
      {"A> #0123 $DEP", {"#0470  #0123"}},
      {"A> 5 ,", {"#0470  #0005"}},  // a last odd byte is read as a whole cell
  };
  for (const CellCase& k : cases) {
    // Setting here to 0x468 fixes the body at 0x470 however much room operand_words takes. T is
    // the newest entry, so its detail ends the log.
    Compiled r = compile_text(operand_words + "#0468 !$H : T " + k.body + " A>");
    ASSERT_TRUE(r.ok) << k.body << ": " << r.c->failure;
    Lines log = log_lines(r);
    auto it = std::find(log.begin(), log.end(), "#046E  #0001  [T]");
    ASSERT_NE(it, log.end());
    // The same header line stands in the summary and in the detail, so the search must go on past
    // the first hit.
    it = std::find(it + 1, log.end(), "#046E  #0001  [T]");  // the detailed one
    ASSERT_NE(it, log.end()) << k.body;
    EXPECT_EQ(Lines(it + 1, log.end()), k.lines) << k.body;
  }
}

TEST(Listing, SummaryAndDetailShape) {
  Compiled r = compile_text("10 FELD $CCODES 1 8 ! 2 12 ! 3 10 ! #1234 KON K 2 FELD F 9 RCODE P");
  ASSERT_TRUE(r.ok) << r.c->failure;
  Lines log = log_lines(r);
  // Dump: 0x2E + 1 bytes in three lines after the empty first line.
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[0], "");
  EXPECT_EQ(log[3].substr(0, 7), "#0020: ");
  // $CCODES shows #0000 because it is defined before its own table is filled, while K and F take 2
  // and 3 from that table. A body ends where the next header begins: K's is 0x1A to 0x1B, as F's
  // header starts at 0x1C.
  const Lines listings(log.begin() + 4, log.end());
  EXPECT_EQ(listings, (Lines{
                          "#0006  #0000  [$CCODES]",
                          "#0018  #0002  [K]",
                          "#0022  #0003  [F]",
                          "#002C  #0009  [P]",
                          "",
                          "",
                          "#0006  #0000  [$CCODES]",
                          "#0008  #01",
                          "#0009  #00",
                          "#000A  #03",
                          "#000B  #00",
                          "#000C  #02",
                          "#000D  #00",
                          "#000E  #00",
                          "#000F  #00",
                          "#0010  #00",
                          "#0011  #00",
                          "",
                          "#0018  #0002  [K]",
                          "#001A  #34",
                          "#001B  #12",
                          "",
                          "#0022  #0003  [F]",
                          "#0024  #00",
                          "#0025  #00",
                          "",
                          "#002C  #0009  [P]",
                      }));
}

TEST(Listing, ReadBeyondTheBufferFails) {
  // With here moved back to 0 the newest entry's range would run to 0xFFFF.
  Compiled r = compile_text("1 RCODE P 0 !$H");
  // Moving here back is no compile error; the failure arises only when the outputs are built, and
  // is recorded in the same Compiler.
  ASSERT_TRUE(r.ok);
  Outputs out;
  EXPECT_FALSE(build_outputs(*r.c, out));
  EXPECT_EQ(r.c->failure, "Read from memory outside of Image Buffer attempted.");
}

}  // namespace
