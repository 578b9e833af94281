// The desktop kernel keeps itself whole: a defining word that fails leaves
// nothing behind, an empty line is no error, a Tab is a blank, WORDS lists
// the names that begin with what follows it, and a file that ends inside a
// comment or a definition is an error at the line where it opened.
#include <algorithm>

#include "kernel/session.h"

namespace {

bool shows(const Screen& s, const std::string& row) {
  const std::vector<std::string> out = s.output();
  return std::find(out.begin(), out.end(), row) != out.end();
}

// HIER before and after the failing line, in a variable of the session.
TEST_F(Session, AFailedDefiningWordLeavesHierAndTheDictionaryAsTheyWere) {
  for (const char* failing : {"FELD ZZ", "KON ZZ", "VAR ZZ", "5 FELD", "#F000 FELD ZZ"}) {
    SCOPED_TRACE(failing);
    const Screen s = run({"0 VAR HV HIER HV !", failing, "HIER HV @ - .", "' ZZ"});
    EXPECT_EQ(s.output().back(), "' ZZ") << "ZZ is no word";
    EXPECT_TRUE(shows(s, "0")) << "HIER moved: " << s.trimmed_row(0);
    EXPECT_EQ(s.trimmed_row(6), "unknown word");
  }
}

TEST_F(Session, AnEmptyLineRunsNothingAndShowsNoMessage) {
  const Screen s = run({"5", "", ""});
  EXPECT_EQ(s.trimmed_row(6), "");
  EXPECT_EQ(s.stack(), with_depth({"5"}));
}

TEST_F(Session, ATypedTabIsABlank) {
  const Screen s = run_script(": T\t3\t4 + ;\tT\t.\n", 400);
  EXPECT_EQ(s.trimmed_row(6), "");
  EXPECT_EQ(s.output().back(), "7");
}

TEST_F(Session, WordsListsTheWordsThatBeginWithTheNameAfterIt) {
  const Screen s = run({": FROG ;", ": SQ ;", "WORDS FR"});
  EXPECT_EQ(s.output().back(), "FREAD FRENAME FROG");
  const Screen t = run({"WORDS QQQ"});
  EXPECT_EQ(t.trimmed_row(6), "");
  EXPECT_EQ(t.output(), std::vector<std::string>{"IPS desktop kernel 1.0 for quillon"}) << "no word begins with QQQ";
}

struct OpenAtEnd {
  const char* what;
  const char* file;
  const char* message;
  const char* where;
};

const OpenAtEnd open_at_end[] = {
    {"a comment", "1 2\n( open\n3\n", "comment not closed", "OPEN.IPS:2"},
    {"a comment opened after a word", "1 2 ( open\n\n3\n", "comment not closed", "OPEN.IPS:1"},
    {"a definition", ": A 1 ;\n\n: C 3\n4\n", "definition not ended - definition abandoned", "OPEN.IPS:3"},
    {"a definition opened on the last line", ": A 1 ;\n: C 3", "definition not ended - definition abandoned",
     "OPEN.IPS:2"},
    {"a comment inside a definition", ": C 3 ( open\n4\n", "comment not closed - definition abandoned",
     "OPEN.IPS:1"},
};

class OpenAtTheEndOfAFile : public Session, public ::testing::WithParamInterface<OpenAtEnd> {};

TEST_P(OpenAtTheEndOfAFile, IsAnErrorAtTheLineWhereItOpened) {
  write_file(dir / "OPEN.IPS", GetParam().file);
  const Screen s = run({"S\" OPEN.IPS \" INCLUDE"});
  EXPECT_EQ(s.trimmed_row(6), GetParam().message);
  EXPECT_TRUE(shows(s, GetParam().where)) << s.trimmed_row(0);
  // The lines typed afterwards run as typed: nothing swallows them.
  const Screen t = run({"S\" OPEN.IPS \" INCLUDE", "9 .", "' C"});
  EXPECT_EQ(t.output().back(), "' C") << "the half definition is gone";
  EXPECT_TRUE(shows(t, "9"));
}

INSTANTIATE_TEST_SUITE_P(Kernel, OpenAtTheEndOfAFile, ::testing::ValuesIn(open_at_end),
                         [](const ::testing::TestParamInfo<OpenAtEnd>& i) { return case_name(i.param.what); });

// A file that closes what it opens, over several lines and in a file it
// includes, ends with no error.
TEST_F(Session, AFileThatClosesWhatItOpensEndsQuietly) {
  write_file(dir / "IN.IPS", "( a comment\nover lines ) : SQ\nDUP * ;\n");
  write_file(dir / "OUT.IPS", "( outer\n) S\" IN.IPS \" INCLUDE 3 SQ\n");
  const Screen s = run({"S\" OUT.IPS \" INCLUDE", "2 SQ"});
  EXPECT_EQ(s.trimmed_row(6), "");
  EXPECT_EQ(s.stack(), with_depth({"9", "4"}));
}

}  // namespace
