// The backtrace of an error: the words it was raised in, innermost first,
// after the message of the error report on standard error, and one row of
// it on the screen; for an error the checks found after a word, that word.
#include <algorithm>

#include "kernel/listing.h"
#include "kernel/session.h"

namespace {

// A word of the kernel that no table names, as the backtrace shows it: its
// code field address from the listing.
std::string address_of(const std::string& word) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "#%04X", listed_cfa(word));
  return hex;
}

// The report with each {WORD} replaced by that word's address.
std::string with_addresses(std::string report) {
  for (std::size_t at; (at = report.find('{')) != std::string::npos;) {
    const std::size_t end = report.find('}', at);
    report.replace(at, end - at + 1, address_of(report.substr(at + 1, end - at - 1)));
  }
  return report;
}

struct Reported {
  int exit_code;
  std::string err;
};

class Backtrace : public Session {
 protected:
  // quillon in script mode in the test's directory: its arguments, then the
  // error lines of standard error.
  Reported script(const std::string& args) {
    const std::string cmd = "cd '" + dir.string() + "' && timeout 60 '" + quillon + "' /NOBIOS " + args +
                            " </dev/null >out.log 2>err.log";
    const int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir / "err.log")};
  }
};

struct Case {
  const char* what;
  std::vector<std::pair<const char*, const char*>> files;  // name, text
  const char* args;                                        // of quillon
  const char* report;                                      // on standard error
};

const Case cases[] = {
    {"ABORT\" two words deep in a file",
     {{"T.IPS", ": INNER 1 ABORT\" broken\" ;\n: OUTER 5 INNER ;\n\nOUTER 7\n"}},
     "T.IPS",
     "T.IPS:4: broken (in $ABORT\" INNER OUTER)\n"},
    {"a kernel word that fails inside a word", {{"T.IPS", ": LOAD S\" NONE.IPS\" INCLUDE ;\nLOAD\n"}}, "T.IPS",
     "T.IPS:2: file not found (in INCLUDE LOAD)\n"},
    {"a $ word of the kernel on the way, unnamed", {{"T.IPS", ": MAKE 5 VAR ;\nMAKE\n"}}, "T.IPS",
     "T.IPS:2: name missing (in {$HEADER} VAR MAKE)\n"},
    {"the check after the word", {{"T.IPS", ": TAKE 5 + ;\nTAKE\n"}}, "T.IPS",
     "T.IPS:2: stack underflow (after TAKE)\n"},
    {"the check after a word typed", {}, "-e ': TAKE 5 + ;' -e 'TAKE'", "-e:2: stack underflow (after TAKE)\n"},
    {"a word typed at the prompt that leaves the return stack changed", {}, "-e '5 S>R'",
     "-e:1: return stack unbalanced (after S>R)\n"},
    {"the interpreter's own error has none", {{"T.IPS", ": A 1 ;\nA FOO\n"}}, "T.IPS", "T.IPS:2: unknown word\n"},
    {"a word run from a file included by a word",
     {{"T.IPS", ": FAIL 1 ABORT\" no\" ;\n: LOAD S\" U.IPS\" INCLUDE ;\nLOAD\n"}, {"U.IPS", "( a comment )\nFAIL\n"}},
     "T.IPS", "U.IPS:2: no (in $ABORT\" FAIL)\n"},
    {"an error of the interpreter in a file a word includes",
     {{"T.IPS", ": LOAD S\" U.IPS\" INCLUDE ;\nLOAD\n"}, {"U.IPS", "1 2\nNOWORD\n"}}, "T.IPS",
     "U.IPS:2: unknown word\n"},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class Reports : public Backtrace, public ::testing::WithParamInterface<Case> {};

TEST_P(Reports, NameTheWordsAfterTheMessage) {
  const Case& c = GetParam();
  for (const auto& [name, text] : c.files) write_file(dir / name, text);
  const Reported r = script(c.args);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, with_addresses(c.report));
}

INSTANTIATE_TEST_SUITE_P(Kernel, Reports, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& i) { return case_name(i.param.what); });

// Endless recursion fills the trace with the word as far as its room goes,
// and the report stays within the 255 characters of a text.
TEST_F(Backtrace, OfARecursionEndsWithDots) {
  write_file(dir / "T.IPS", ": DEEP RECURSE ;\n: START DEEP ;\nSTART\n");
  const Reported r = script("T.IPS");
  EXPECT_EQ(r.exit_code, 1);
  const std::string head = "T.IPS:3: return stack overflow (in DEEP DEEP DEEP ";
  ASSERT_EQ(r.err.substr(0, head.size()), head) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - 6), " ...)\n") << r.err;
  EXPECT_LE(r.err.size(), 9 + 255u);
}

// On the screen the trace is one row, after the file's line and before the
// failed line.
TEST_F(Backtrace, IsOneRowOnTheScreen) {
  write_file(dir / "T.IPS", ": INNER 1 ABORT\" broken\" ;\n: OUTER 5 INNER ;\nOUTER\n");
  write_file(dir / "R.IPS", ": DEEP RECURSE ;\nDEEP\n");
  const Screen s = run({"S\" T.IPS\" INCLUDE"});
  const std::vector<std::string> out = s.output();
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(out.end() - 3, out.end()),
            (std::vector<std::string>{"T.IPS:3", "in $ABORT\" INNER OUTER", "OUTER"}));
  const Screen deep = run({"S\" R.IPS\" INCLUDE"});
  const std::vector<std::string> rows = deep.output();
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[rows.size() - 3], "R.IPS:2");
  EXPECT_EQ(rows[rows.size() - 2].substr(0, 12), "in DEEP DEEP");
  EXPECT_GE(rows[rows.size() - 2].size(), 58u);
  EXPECT_LE(rows[rows.size() - 2].size(), 63u) << "the row is cut short of the screen's edge";
  EXPECT_EQ(rows.back(), "DEEP");
}

// The interrupt key stops a word wherever it runs: the trace names it and
// the words it was called from.
TEST_F(Backtrace, OfAnInterruptNamesTheRunningWords) {
  write_file(dir / "L.IPS", ": SPIN ANFANG 0 ENDE? ;\n: WAITING SPIN ;\n\nWAITING\n");
  const Screen s = run_script(": SQ DUP * ;\nS\" L.IPS\" INCLUDE\n{wait:20}{Interrupt}", 600);
  EXPECT_EQ(s.trimmed_row(6), "interrupted");
  const std::vector<std::string> out = s.output();
  EXPECT_NE(std::find(out.begin(), out.end(), "in SPIN WAITING"), out.end()) << s.trimmed_row(0);
  EXPECT_NE(std::find(out.begin(), out.end(), "L.IPS:4"), out.end());
  const Screen typed = run_script(": SPIN ANFANG 0 ENDE? ;\nSPIN\n{wait:20}{Interrupt}3 4 + .\n", 600);
  const std::vector<std::string> rows = typed.output();
  EXPECT_NE(std::find(rows.begin(), rows.end(), "in SPIN"), rows.end());
  EXPECT_EQ(rows.back(), "7") << "the line after it runs";
}

}  // namespace
