// Mistakes a user makes at the desktop kernel: each is reported with its
// message, and afterwards the kernel works as before, the user's words with it.
#include "kernel/session.h"

namespace {

// One row of the table. The test plays it twice: once to look at the error itself, and once with a
// further line that must still work.
struct Mistake {
  std::string what;
  std::vector<std::string> lines;  // typed after SQ is defined
  std::string message;             // the message row after the last line
  Cells stack;                     // the stack after the last line, top last
};

// Each word takes two characters, so long_line(300) is 600 characters, more than the 512 that fit
// from 0x200 to the end of the 1024-character screen.
std::string long_line(int words) {
  std::string s;
  for (int i = 0; i < words; ++i) s += "1 ";
  return s;
}

// Input after the failing word does not run: 1 2 FOO 3 leaves 1 and 2 but no 3. Numbers already on
// the stack can outlast the error: 7 S>R keeps its 7, and #0437 is still there as decimal 1079.
// Two fields of #8000 add up to #10000, which is 0 in 16 bits, so a check of the new HIER alone
// could miss the overrun. BIG takes #D800 less HIER less 40 bytes, so X has at most 40 bytes left
// below #D800.
const Mistake mistakes[] = {
    {"a word one cell short", {"5 +"}, "stack underflow", {}},
    {"a word that drops 1100 cells", {": D 1 1100 JE DEL NUN ; D"}, "stack underflow", {}},
    {"pushes just past the room", {": P 1 1100 JE I NUN ; P"}, "stack overflow", {}},
    {"20000 pushes in a loop", {": P 1 20000 JE I NUN ; P"}, "stack overflow", {}},
    {"22000 pushes in a loop", {": P 1 22000 JE I NUN ; P"}, "stack overflow", {}},
    {"S>R typed at the prompt", {"7 S>R"}, "return stack unbalanced", {"7"}},
    {"S>R S>R on an empty stack", {"S>R S>R"}, "return stack unbalanced", {}},
    {"R>S typed at the prompt", {"1 R>S"}, "return stack unbalanced", {"1"}},
    {"recursion deeper than the return stack", {": R DUP =0 JA? NEIN: 1 - RECURSE DANN ; 3000 R"},
     "return stack overflow", {}},
    {"FELD on an empty stack", {"FELD ZZ"}, "stack underflow", {}},
    {"KON on an empty stack", {"KON K1"}, "stack underflow", {}},
    {"VAR on an empty stack", {"VAR V1"}, "stack underflow", {}},
    {"a field larger than the dictionary", {"#F000 FELD B"}, "dictionary full", {}},
    {"a field that would wrap HIER", {"#8000 FELD A #8000 FELD B"}, "dictionary full", {}},
    {"a definition past the end of the dictionary",
     {"#D800 HIER - 40 - FELD BIG", ": X 1 2 3 4 5 6 7 8 9 10 11 12 ;"}, "dictionary full - definition abandoned", {}},
    {"an unmatched DANN", {": T DANN ;"}, "unbalanced control structure - definition abandoned", {}},
    {"DANN with a number below the definition", {"#0437 : T DANN ;"},
     "unbalanced control structure - definition abandoned", {"1079"}},
    {"an unmatched NUN", {": T NUN ;"}, "unbalanced control structure - definition abandoned", {}},
    {"an unmatched ENDE?", {": T 1 ENDE? ;"}, "unbalanced control structure - definition abandoned", {}},
    {"an unmatched NOCHMAL", {": T 1 JA? NOCHMAL ;"}, "unbalanced control structure - definition abandoned", {}},
    {"crossed structures", {": T 1 2 JE 1 JA? NUN DANN ;"}, "unbalanced control structure - definition abandoned",
     {}},
    {"+NUN closing a count-down loop", {": T 5 1 -JE 1 +NUN ;"},
     "unbalanced control structure - definition abandoned", {}},
    {"a structure left open", {": Q 1 JA? ; 4"}, "unbalanced control structure - definition abandoned", {}},
    {"a line of 600 characters", {long_line(300)}, "input too long", {}},
    {"redefining the semicolon", {": ; 5 ;"}, "protected word", {}},
    {"redefining the colon", {": : ;"}, "protected word", {}},
    {"a constant named JA?", {"5 KON JA?"}, "protected word", {}},
    {"forgetting a word of the kernel", {"FORGET DUP"}, "protected word", {}},
    {"an unknown word", {"1 2 FOO 3"}, "unknown word", {"1", "2"}},
    {"forgetting an unknown word", {"FORGET NIX"}, "unknown word", {}},
    {"a control word outside a definition", {"JA? 9"}, "only inside a definition", {}},
    {"a definition without a name", {":"}, "name missing", {}},
    {"a text without its closing quote", {"\" OPEN"}, "missing closing quote", {}},
    {"a file that is not there", {"S\" NONE.IPS \" INCLUDE 3"}, "file not found", {}},
};

// GoogleTest finds this by the type of its argument and shows the row's text with a failure;
// without it the struct would be printed as raw bytes.
void PrintTo(const Mistake& m, std::ostream* os) { *os << m.what; }

class Mistakes : public Session, public ::testing::WithParamInterface<Mistake> {};

TEST_P(Mistakes, AreReportedAndLeaveTheKernelWhole) {
  const Mistake& m = GetParam();
  std::vector<std::string> lines{": SQ DUP * ;"};
  lines.insert(lines.end(), m.lines.begin(), m.lines.end());
  const Screen s = run(lines, 800);
  EXPECT_EQ(s.trimmed_row(6), m.message);
  EXPECT_EQ(s.stack(), with_depth(m.stack)) << "message row: " << s.row(6);
  // Row 8 starts at 8 * 64 = 0x200, the first cell of the input area.
  EXPECT_EQ(s.trimmed_row(8), "") << "the input area is cleared";

  // Afterwards: arithmetic, the user's word, a new definition.
  lines.push_back("3 4 + 5 SQ : CUBE DUP SQ * ; 3 CUBE");
  // The second run plays the same lines from the start, so the mistake's stack is expected once,
  // not twice. SQ was defined before the mistake and has to survive it: 5 SQ is 25, and CUBE,
  // built on SQ, makes 27 of 3.
  const Screen t = run(lines, 800);
  // The new results go on top of what the mistake left: the row with FOO ends with 1 2 7 25 27.
  Cells after = m.stack;
  for (const char* c : {"7", "25", "27"}) after.push_back(c);
  EXPECT_EQ(t.stack(), with_depth(after)) << "message row: " << t.row(6);
  EXPECT_EQ(t.trimmed_row(6), "");
}

// Test names have to be unique and plain, so two rows must not have texts that case_name turns
// into the same name.
INSTANTIATE_TEST_SUITE_P(Kernel, Mistakes, ::testing::ValuesIn(mistakes),
                         [](const auto& test) { return case_name(test.param.what); });

// The first DEL takes the 1 and is right; the second finds the stack empty. Row 2 starts at 0x80,
// so the two words begin at 0x82 and 0x86, and only the second may be inverse.
TEST_F(Session, AStackErrorMarksTheWordThatCausedIt) {
  const Screen s = run({"1 DEL DEL 7"});
  EXPECT_EQ(s.trimmed_row(1), "after DEL") << "the backtrace";
  EXPECT_EQ(s.trimmed_row(2), "1 DEL DEL 7");
  EXPECT_FALSE(s.inverse(0x82));
  EXPECT_TRUE(s.inverse(0x86)) << "the second DEL";
}

// The first line leaves HIER on the stack and fails at NUN, so its own closing comparison is not
// reached. The second line compares the kept address with the HIER of that moment, and 1 means
// nothing of BAD remains. The FELD that does not fit must likewise give back all it took.
TEST_F(Session, AnAbandonedDefinitionGivesBackItsSpace) {
  const Screen s = run({"HIER : BAD 1 2 JA? 3 NUN ; HIER = ", "HIER = "});
  EXPECT_EQ(s.stack(), with_depth({"1"}));
  const Screen t = run({"HIER #F000 FELD X", "HIER ="});
  EXPECT_EQ(t.stack(), with_depth({"1"}));
}

}  // namespace
