// A runaway word is stopped without losing the session: the interrupt key
// ({Interrupt} in a key script) and the return stack's floor run the
// kernel's abort vector, which ends the input with a message and goes back
// to the outer loop with every word of the session kept.
#include <algorithm>

#include "kernel/session.h"

namespace {

struct Runaway {
  const char* what;
  std::vector<std::pair<const char*, const char*>> files;  // name, text
  const char* line;        // the runaway, typed after ": SQ DUP * ;"
  bool interrupted;        // the interrupt key stops it; else the floor does
  const char* message;     // in the message row afterwards
  const char* where;       // the file line shown in the output rows, or ""
};

const Runaway runaways[] = {
    {"a loop", {}, ": L ANFANG 0 ENDE? ; L", true, "interrupted", ""},
    {"a loop that waits with the idle hint", {}, ": W ANFANG $IDLE 0 ENDE? ; W", true, "interrupted", ""},
    {"recursion", {}, ": R RECURSE ; R", false, "return stack overflow", ""},
    {"recursion typed on one line with a word after it", {}, ": R RECURSE ; R 5", false, "return stack overflow",
     ""},
    {"a long INCLUDE", {{"LONG.IPS", ": L ANFANG 0 ENDE? ;\nL\n"}}, "S\" LONG.IPS \" INCLUDE", true, "interrupted",
     "LONG.IPS:2"},
    {"a loop inside a file inside a file",
     {{"OUTER.IPS", "( outer )\nS\" INNER.IPS \" INCLUDE\n"}, {"INNER.IPS", ": L2 ANFANG 0 ENDE? ;\n\nL2\n"}},
     "S\" OUTER.IPS \" INCLUDE", true, "interrupted", "INNER.IPS:3"},
};

void PrintTo(const Runaway& r, std::ostream* os) { *os << r.what; }

class Runaways : public Session, public ::testing::WithParamInterface<Runaway> {
 protected:
  std::string script(bool then_more) {
    const Runaway& r = GetParam();
    for (const auto& [name, text] : r.files) write_file(dir / name, text);
    std::string keys = ": SQ DUP * ;\n" + std::string(r.line) + "\n";
    if (r.interrupted) keys += "{wait:20}{Interrupt}";
    if (then_more) keys += "WORDS\n3 SQ .\n";
    return keys;
  }
};

TEST_P(Runaways, AreStoppedWithAMessage) {
  const Runaway& r = GetParam();
  const Screen s = run_script(script(false), 600);
  EXPECT_EQ(s.trimmed_row(6).substr(0, std::string(r.message).size()), r.message);
  const std::vector<std::string> out = s.output();
  if (*r.where) {
    EXPECT_NE(std::find(out.begin(), out.end(), r.where), out.end()) << s.trimmed_row(0);
  }
  EXPECT_EQ(s.stack(), with_depth({})) << "the stacks are reset";
}

TEST_P(Runaways, LeaveTheSessionWhole) {
  const Screen s = run_script(script(true), 900);
  const std::vector<std::string> out = s.output();
  ASSERT_GE(out.size(), 2u);
  ASSERT_GE(out.size(), 3u);
  const std::string words_end = out[out.size() - 3] + " " + out[out.size() - 2];
  EXPECT_NE(words_end.find(" SQ "), std::string::npos) << "WORDS ends with the session's words: " << words_end;
  EXPECT_EQ(out.back(), "9") << "the line after it runs";
  EXPECT_EQ(s.trimmed_row(6), "") << "no message after the line that followed";
}

INSTANTIATE_TEST_SUITE_P(Kernel, Runaways, ::testing::ValuesIn(runaways),
                         [](const ::testing::TestParamInfo<Runaway>& i) { return case_name(i.param.what); });

// The cells between the lowest of the return stack and its floor are the
// abort vector's, for its backtrace; below them nothing is written.
TEST_F(Session, RecursionWritesNothingBelowTheLowestCell) {
  run_script(": R RECURSE ; R\n", 400);
  const std::string image = read_file(dir / "image.bin");
  ASSERT_EQ(image.size(), 65536u);
  EXPECT_EQ(image.substr(0xF3F8, 8), "\x5A\xA5\xA5\x5A\x3C\xC3\xC3\x3C") << "the guard cells are whole";
}

// The interrupt while the kernel waits drops a definition under way.
TEST_F(Session, AnInterruptWhileWaitingDropsAnOpenDefinition) {
  const Screen s = run_script("0 VAR HV HIER HV !\n: C 3\n{wait:10}{Interrupt}{wait:10}HIER HV @ = 7\n", 400);
  EXPECT_EQ(s.stack(), with_depth({"1", "7"}));
  const Screen t = run_script(": C 3\n{wait:10}{Interrupt}", 400);
  EXPECT_EQ(t.trimmed_row(6), "interrupted - definition abandoned");
}

}  // namespace
