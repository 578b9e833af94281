// SEE and DUMP of examples/see.ips on the desktop kernel: SEE shows a word
// as source that, typed again, compiles to the same bytes; DUMP shows bytes
// in hex and as characters; loaded, the file names the kernel's $ words for
// the backtrace too.
#include <algorithm>

#include "kernel/listing.h"
#include "kernel/session.h"

namespace {

class See : public Session {
 protected:
  void SetUp() override {
    Session::SetUp();
    fs::copy_file(fs::path(IPS_SOURCE_DIR) / "examples" / "see.ips", dir / "see.ips");
  }
  // The lines typed after the file is loaded: the transcript of the output
  // and the Image afterwards.
  std::string typed(const std::vector<std::string>& lines) {
    std::string keys = "S\" see.ips\" INCLUDE\n";
    for (const std::string& l : lines) keys += l + "\n";
    run_script(keys, 1500, true, "--transcript out.txt");
    return read_file(dir / "out.txt");
  }
  std::string image() { return read_file(dir / "image.bin"); }
};

// A row of the transcript: the first that begins with the text.
std::string row_from(const std::string& transcript, const std::string& begin) {
  const std::size_t at = transcript.find(begin);
  return at == std::string::npos ? "" : transcript.substr(at, transcript.find('\n', at) - at);
}

// The rows of SEE's listing as one line, the row breaks taken for blanks.
std::string listing(const std::string& transcript) {
  const std::size_t at = transcript.find(": X ");
  const std::size_t end = transcript.find("; \n", at);
  if (at == std::string::npos || end == std::string::npos) return "(no listing in: " + transcript + ")";
  std::string l = transcript.substr(at, end + 1 - at);
  std::replace(l.begin(), l.end(), '\n', ' ');
  for (std::size_t two; (two = l.find("  ")) != std::string::npos;) l.erase(two, 1);
  return l;
}

struct Definition {
  const char* what;
  const char* source;   // of X
  const char* listing;  // what SEE X shows
};

const Definition definitions[] = {
    {"words and numbers", ": X DUP * 7 + 300 - -1 ;", ": X DUP * 7 + 300 - -1 ;"},
    {"texts", ": X \" hello world\" S\" a b\" TYPE 0 ABORT\" bad\" ;",
     ": X \" hello world \" S\" a b \" TYPE 0 ABORT\" bad \" ;"},
    {"JA? NEIN: DANN, nested", ": X JA? JA? 1 NEIN: 2 DANN NEIN: 3 DANN 4 ;",
     ": X JA? JA? 1 NEIN: 2 DANN NEIN: 3 DANN 4 ;"},
    {"ANFANG ENDE?", ": X ANFANG 1 - DUP =0 ENDE? ;", ": X ANFANG 1 - DUP =0 ENDE? ;"},
    {"ANFANG JA? NOCHMAL inside JA? DANN", ": X JA? ANFANG DUP JA? 1 - NOCHMAL DANN ;",
     ": X JA? ANFANG DUP JA? 1 - NOCHMAL DANN ;"},
    {"JE NUN, +NUN, -JE and LEAVE", ": X 1 5 JE I . NUN 0 10 JE I 2 +NUN 9 1 -JE I 3 = JA? LEAVE DANN NUN ;",
     ": X 1 5 JE I . NUN 0 10 JE I 2 +NUN 9 1 -JE I 3 = JA? LEAVE DANN NUN ;"},
    {"EXIT before the end", ": X DUP JA? EXIT DANN DEL ;", ": X DUP JA? EXIT DANN DEL ;"},
};

void PrintTo(const Definition& d, std::ostream* os) { *os << d.what; }

class Listings : public See, public ::testing::WithParamInterface<Definition> {};

// The listing, and that it compiles to the bytes of the definition it shows.
TEST_P(Listings, CompileToTheSameBytes) {
  const Definition& d = GetParam();
  const std::string shown = listing(typed({d.source, "SEE X", "\" at\" ' X 6 - . HIER ."}));
  EXPECT_EQ(shown, d.listing);
  const std::string first = typed({d.source, "\" at\" ' X 6 - . HIER ."});
  const std::string first_image = image();
  const std::string again = typed({shown, "\" at\" ' X 6 - . HIER ."});
  ASSERT_EQ(row_from(again, "at"), row_from(first, "at")) << "the header and HIER as before";
  std::istringstream bounds(row_from(first, "at").substr(2));
  int header = 0, end = 0;
  bounds >> header >> end;
  const unsigned from = static_cast<unsigned>(header) & 0xFFFF, to = static_cast<unsigned>(end) & 0xFFFF;
  ASSERT_LT(from, to) << row_from(first, "at");
  EXPECT_EQ(image().substr(from, to - from), first_image.substr(from, to - from));
}

INSTANTIATE_TEST_SUITE_P(Kernel, Listings, ::testing::ValuesIn(definitions),
                         [](const ::testing::TestParamInfo<Definition>& i) { return case_name(i.param.what); });

// Constants, variables, fields and code words, the kernel's $ words by name.
TEST_F(See, ShowsWhatEachKindOfWordHolds) {
  const std::string out =
      typed({"12 KON K SEE K", "-3 VAR V SEE V", "10 FELD F SEE F", "SEE DUP", "SEE $KCHECK", "SEE RECURSE"});
  EXPECT_EQ(row_from(out, "12 "), "12 KON K ");
  EXPECT_EQ(row_from(out, "-3 "), "-3 VAR V ");
  EXPECT_EQ(row_from(out, "10 "), "10 FELD F ");
  EXPECT_EQ(row_from(out, "17 "), "17 RCODE DUP ");
  EXPECT_EQ(row_from(out, ": $KCHECK"), ": $KCHECK $KOMP @ =0 JA? $S-COMPONLY $ERROR DANN ; ");
  EXPECT_EQ(row_from(out, ": RECURSE"), ": RECURSE $KCHECK $NEW @ 6 + $,W ; IMMEDIATE ");
}

TEST_F(See, OfAMissingOrUnknownNameIsAnError) {
  typed({"SEE"});
  Screen s{image().substr(0, 1024)};
  EXPECT_EQ(s.trimmed_row(6), "name missing");
  typed({"SEE NOSUCHWORD"});
  s = Screen{image().substr(0, 1024)};
  EXPECT_EQ(s.trimmed_row(6), "unknown word");
}

// Eight bytes a row: the address, the bytes in hex, then as characters,
// a dot for each that is no printable character; a short last row.
TEST_F(See, DumpShowsBytesInHexAndAsCharacters) {
  const std::string out = typed({"HIER 65 ,B 66 ,B 0 ,B 127 ,B 1 2 3 4 5 6 ,B ,B ,B ,B ,B ,B 122 ,B 10 DUMP"});
  const std::size_t at = out.find("41 42");
  ASSERT_NE(at, std::string::npos) << out;
  const std::size_t row = out.rfind('\n', at) + 1;
  EXPECT_EQ(out.substr(row + 5, out.find('\n', row) - row - 5), " 41 42 00 7F 06 05 04 03  AB......");
  const std::size_t next = out.find('\n', row) + 1;
  EXPECT_EQ(out.substr(next + 5, out.find('\n', next) - next - 5), " 02 01" + std::string(20, ' ') + "..");
  EXPECT_EQ(out.substr(row, 1), "#");
}

// Loaded, the file names every $ word of the kernel in the table of the $
// words, each without its $.
TEST_F(See, NamesEveryDollarWordOfTheKernel) {
  typed({});
  std::vector<std::string> names = table_names(image(), listed_cfa("$DTAB"));
  std::vector<std::string> expected;
  for (const auto& [name, cfa] : listed_words())
    if (name[0] == '$') expected.push_back(name.substr(1));
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

// With the file loaded the backtrace names the kernel's $ words as well.
TEST_F(See, NamesTheKernelsDollarWordsInTheBacktrace) {
  typed({": MAKE 5 VAR ;", "MAKE"});
  const Screen s{image().substr(0, 1024)};
  const std::vector<std::string> out = s.output();
  EXPECT_NE(std::find(out.begin(), out.end(), "in $HEADER VAR MAKE"), out.end()) << s.trimmed_row(0);
}

}  // namespace
