// INCLUDE reads its file line by line through the file words: files nest, a
// line may hold several INCLUDEs, every line ends its last word, and errors
// name the file and line.
#include "kernel/session.h"

namespace {

// A Session whose tests write their own source files into the session's directory. Tests that need
// odd line ends or control characters call write_file directly.
class Include : public Session {
 protected:
  // Lines ending in CR LF, as DOS editors write them.
  void file(const std::string& name, const std::vector<std::string>& lines) {
    std::string text;
    // The last line gets its CR LF as well, so a missing line end needs write_file.
    for (const std::string& l : lines) text += l + "\r\n";
    write_file(dir / name, text);
  }
};

TEST_F(Include, FilesNestAndTheRestOfTheLineFollows) {
  file("A.IPS", {"1 2", "S\" B.IPS \" INCLUDE 5", "6"});
  file("B.IPS", {"3", "S\" C.IPS \" INCLUDE 4"});
  write_file(dir / "C.IPS", ": W ( c ) 7 ;\nW");  // LF line ends, no line end at the last line
  // A pushes 1 2, B pushes 3, C defines W and runs it for 7; then B goes on with 4, A with 5 and
  // 6, and the typed line with 8. The second C defines W again. Ten cells are left, of which the
  // display shows the last eight.
  const Screen s = run({"S\" A.IPS \" INCLUDE 8 S\" C.IPS \" INCLUDE 9"});
  EXPECT_EQ(s.stack(), with_depth({"1", "2", "3", "7", "4", "5", "6", "8", "7", "9"})) << s.row(6);
  EXPECT_EQ(s.trimmed_row(6), "");
}

TEST_F(Include, FilesNestEightDeep) {
  // Each file pushes its number before it includes the next, and F8 ends the chain. The 0 arrives
  // only if control comes back to the typed line.
  for (int i = 1; i <= 8; ++i)
    file("F" + std::to_string(i) + ".IPS",
         {std::to_string(i) + (i < 8 ? " S\" F" + std::to_string(i + 1) + ".IPS \" INCLUDE" : "")});
  const Screen s = run({"S\" F1.IPS \" INCLUDE 0"});
  EXPECT_EQ(s.stack(), with_depth({"1", "2", "3", "4", "5", "6", "7", "8", "0"})) << s.row(6);
}

TEST_F(Include, AFileThatIncludesItselfStopsAtTheDepthLimit) {
  file("SELF.IPS", {"1 S\" SELF.IPS \" INCLUDE"});
  const Screen s = run({"S\" SELF.IPS \" INCLUDE"});
  EXPECT_EQ(s.trimmed_row(6), "files nested too deep");
  // Each of the eight levels pushes its 1 before it includes the next; the ninth is refused before
  // it pushes one.
  EXPECT_EQ(s.stack(), with_depth({"1", "1", "1", "1", "1", "1", "1", "1"}));
  const Screen t = run({"S\" SELF.IPS \" INCLUDE", "S\" SELF.IPS \" INCLUDE"});
  EXPECT_EQ(t.trimmed_row(6), "files nested too deep");
  // Two runs of eight levels give 16 cells. Levels still counted from the failed run would make
  // this depth smaller.
  EXPECT_EQ(t.stack()[0], "16:") << "the second INCLUDE starts again at the first level";
}

TEST_F(Include, ALineThatFillsSixtyFourColumnsEndsItsLastWord) {
  std::string l = ": W4 1 ; : W5 W4 W4 ;";
  // The padding goes in front, so the semicolon sits in column 64 with no blank behind it. Joined
  // to the next line without a break, it would read as ;: and the definition would stay open.
  l = std::string(64 - l.size(), ' ') + l;
  ASSERT_EQ(l.size(), 64u);
  file("W.IPS", {l, ": W6 W5 W5 ;", "W6"});
  const Screen s = run({"S\" W.IPS \" INCLUDE"});
  EXPECT_EQ(s.trimmed_row(6), "");
  EXPECT_EQ(s.stack(), with_depth({"1", "1", "1", "1"}));
}

TEST_F(Include, LongLinesAreReadWholeUpTo255Characters) {
  // 125 times "1 " makes 250 characters; the 7 makes 251 characters and 126 cells.
  std::string l;
  while (l.size() < 250) l += "1 ";
  l += "7";
  file("L.IPS", {l});
  const Screen s = run({"S\" L.IPS \" INCLUDE"});
  EXPECT_EQ(s.trimmed_row(6), "");
  ASSERT_EQ(s.stack().size(), 9u);
  EXPECT_EQ(s.stack()[0], "126:");
  EXPECT_EQ(s.stack()[8], "7");
}

TEST_F(Include, ALineTooLongIsReportedWithItsFileAndLine) {
  file("E.IPS", {"1", std::string(300, '2'), "3"});
  const Screen s = run({"S\" E.IPS \" INCLUDE"});
  EXPECT_EQ(s.trimmed_row(6), "line too long");
  EXPECT_EQ(s.stack(), with_depth({"1"})) << "the rest of the file is not read";
  const std::vector<std::string> out = s.output();
  ASSERT_GE(out.size(), 3u);
  ASSERT_GE(out.size(), 5u);
  // The line's four rows and the backtrace's take the output rows; the
  // file's line scrolled away above them.
  const std::string trace = out[out.size() - 5];
  EXPECT_EQ(trace.substr(0, 4) + trace.substr(8), "in # INCLUDE") << "the backtrace: " << trace;
}

TEST_F(Include, AnErrorNamesTheFileAndLineAndClosesEveryFile) {
  file("OUTER.IPS", {"1", "S\" INNER.IPS \" INCLUDE", "4"});
  file("INNER.IPS", {"2", "3 NIX 5", "6"});
  const Screen s = run({"S\" OUTER.IPS \" INCLUDE 9"});
  EXPECT_EQ(s.trimmed_row(6), "unknown word");
  // Neither 4 nor 9 is there: the error ends the inner file, the outer file and the typed line.
  EXPECT_EQ(s.stack(), with_depth({"1", "2", "3"}));
  const std::vector<std::string> out = s.output();
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out[out.size() - 2], "INNER.IPS:2");
  EXPECT_EQ(out.back(), "3 NIX 5");
  // The files are closed: loading them again starts from their first lines.
  const Screen t = run({"S\" OUTER.IPS \" INCLUDE 9", "S\" INNER.IPS \" INCLUDE"});
  EXPECT_EQ(t.stack(), with_depth({"1", "2", "3", "2", "3"}));
}

TEST_F(Include, TabsAndOtherControlCharactersSeparateWords) {
  // The literal is split because \x01 would otherwise take the 4 as a further hex digit.
  write_file(dir / "T.IPS", "1\t2\t+\r\n\f3\x01" "4\n");
  const Screen s = run({"S\" T.IPS \" INCLUDE"});
  EXPECT_EQ(s.stack(), with_depth({"3", "3", "4"})) << s.row(6);
}

TEST_F(Include, AnEmptyFileAndEmptyLines) {
  write_file(dir / "EMPTY.IPS", "");
  file("GAPS.IPS", {"", "1", "", "", "2"});
  const Screen s = run({"S\" EMPTY.IPS \" INCLUDE S\" GAPS.IPS \" INCLUDE 3"});
  EXPECT_EQ(s.stack(), with_depth({"1", "2", "3"})) << s.row(6);
}

TEST_F(Include, ADefinitionMaySpanLinesAndFiles) {
  // The colon and its semicolon stand two lines apart, so the definition has to stay open across
  // line ends.
  file("DEF.IPS", {": SUM3", "  + +", ";", "1 2 3 SUM3"});
  const Screen s = run({"S\" DEF.IPS \" INCLUDE"});
  EXPECT_EQ(s.stack(), with_depth({"6"})) << s.row(6);
}

}  // namespace
