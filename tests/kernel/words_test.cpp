// The words of words.ips, group by group: what is typed, the stack and the
// message row afterwards, and the last output row where a case shows one.
// Each group has its words typed, inside definitions and in included files,
// and the mistakes they refuse.
#include "kernel/session.h"

namespace {

// A case runs its keys as one script and is checked once, at the end, so a cell that an early line
// leaves must be listed in stack too. An empty message is still compared and means that the
// message row must be blank. An empty output means no check, so a case can't demand a blank last
// output row here.
struct Row {
  // Also the source of the test's name, through case_name, so two rows of one table need texts
  // that give different names: GoogleTest refuses duplicates.
  std::string what;
  std::string keys;     // a key script: the lines typed, keys for KEY and ACCEPT
  Cells stack;          // top last
  std::string message;  // the message row afterwards
  std::string output;   // the last output row, when not empty
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of Row. A failure then shows the case's text in place of a dump of its fields.
void PrintTo(const Row& r, std::ostream* os) { *os << r.what; }

// One fixture and one test body serve each table of rows below. A new group needs just a table and
// its own INSTANTIATE_TEST_SUITE_P; a table without one would never run.
class WordGroups : public Session, public ::testing::WithParamInterface<Row> {
 protected:
  // GoogleTest calls only this override, so Session's own preparation has to be called by hand,
  // and it comes before the first use of dir.
  void SetUp() override {
    Session::SetUp();
    // A file for the cases that include one.
    write_file(dir / "LINES.IPS", "1 \\ 2\r\n: T 5 \\ 6\r\n7 ; T\r\n");
    // The 3 on the second line is the true flag, so ABORT" stops the file there and the 9 is never
    // reached. The 1 and 2 of the first line show whether the stack is emptied.
    write_file(dir / "ABORT.IPS", "1 2\r\n3 ABORT\" stop here \"\r\n9\r\n");
    // ACCEPT leaves the count of the characters read, P VERT puts the address below it for NUMBER,
    // and DEL drops the flag of NUMBER. A typed 21 thus ends as 42.
    write_file(dir / "READ.IPS", "100 FELD P\r\nP 10 ACCEPT P VERT NUMBER DEL 2*\r\n");
  }
};

// Runs once for each row of each table. The rows list bare cells while stack() also gives the
// depth, as in "0:" for an empty stack, so the expected cells go through with_depth first. The
// message row is added to a stack mismatch because an unexpected error is the likeliest reason for
// one.
TEST_P(WordGroups, LeaveTheStackTheMessageAndTheOutput) {
  const Row& r = GetParam();
  const Screen s = run_script(r.keys, 800);
  EXPECT_EQ(s.stack(), with_depth(r.stack)) << "message row: " << s.row(6);
  EXPECT_EQ(s.trimmed_row(6), r.message);
  if (!r.output.empty()) {
    // This has to stop the test and not just record a failure, since back() on an empty vector is
    // undefined.
    ASSERT_FALSE(s.output().empty());
    EXPECT_EQ(s.output().back(), r.output);
  }
}

// A key without a character gives 256 plus its scan code: F1 is #3B, or 59, hence 315, and Up is
// 72, hence 328. ACCEPT leaves the number of characters it kept, so "abcdef" with a limit of 3
// gives 3, and lines of two and three characters add up to 5. Keys that the program doesn't take
// go on to the interpreter, as the 3 4 + after K2 does.
const Row input[] = {
    {"KEY gives characters and 256 + the scan code of F1", "KEY KEY KEY\nab{F1}", {"97", "98", "315"}, "", ""},
    {"KEY of the cursor keys and of characters 0xE0 and above", "KEY KEY KEY KEY\n{Up}{Right}{char:E0}{char:FF}",
     {"328", "333", "224", "255"}, "", ""},
    {"KEY in a definition, then a typed line", ": K2 KEY KEY + ; K2\nAB3 4 +\n", {"131", "7"}, "", ""},
    {"a key bound to a macro reaches KEY", "S\" 1 \" #3B KEYMACRO KEY\n{F1}", {"315"}, "", ""},
    {"KEY? with no key waiting", "KEY? 7\n", {"0", "7"}, "", ""},
    {"KEY? then KEY", ": K KEY? KEY KEY? KEY KEY? ; K\nxy", {"1", "120", "1", "121", "0"}, "", ""},
    {"ACCEPT, and the rest of its line runs", "100 FELD P P 20 ACCEPT P VERT TYPE 5\nhello\n", {"5"}, "",
     "hello"},
    {"ACCEPT keeps n characters", "100 FELD P P 3 ACCEPT P 3 TYPE 9\nabcdef\n", {"3", "9"}, "", "abc"},
    {"ACCEPT of an empty line", "100 FELD P P 30 ACCEPT\n\n", {"0"}, "", ""},
    {"the line after ACCEPT's goes to the interpreter", "100 FELD P P 9 ACCEPT\nabc\n3 4 +\n", {"3", "7"}, "", ""},
    {"ACCEPT in an included file reads the keyboard", "S\" READ.IPS \" INCLUDE 1\n21\n", {"42", "1"}, "", ""},
    {"ACCEPT of a line submitted above the input area", "100 FELD P P 9 ACCEPT 5\n{Up}{Enter}", {"0"}, "input too long",
     ""},
    {"ACCEPT twice in a definition", "100 FELD P : A2 P 9 ACCEPT P 9 ACCEPT + ; A2\nab\ncde\n", {"5"}, "", ""},
};
// The prefix, here Input, keeps this table's tests apart from those of the other tables, which
// share the suite WordGroups, so each prefix must be unique.
INSTANTIATE_TEST_SUITE_P(Input, WordGroups, ::testing::ValuesIn(input),
                         [](const auto& test) { return case_name(test.param.what); });

const Row leaving[] = {
    {"EXIT", ": T 1 EXIT 2 ; T\n", {"1"}, "", ""},
    {"EXIT in a loop drops its cells", ": T 0 10 JE I 5 = JA? I EXIT DANN NUN 99 ; T 7\n", {"5", "7"}, "", ""},
    {"EXIT in a count-down loop inside a loop",
     ": T 1 3 JE 5 1 -JE J I * 6 = JA? J I EXIT DANN NUN NUN ; T 8\n", {"2", "3", "8"}, "", ""},
    {"LEAVE", ": T 1 10 JE I 3 = JA? LEAVE DANN I NUN 77 ; T\n", {"1", "2", "77"}, "", ""},
    {"LEAVE in a loop with a step", ": T 0 100 JE I 30 >= JA? LEAVE DANN I 10 +NUN ; T\n", {"0", "10", "20"}, "",
     ""},
    {"LEAVE in a count-down loop", ": T 9 0 -JE I 7 = JA? LEAVE DANN I NUN 5 ; T\n", {"9", "8", "5"}, "", ""},
    {"LEAVE leaves the inner loop only", ": T 1 2 JE 1 5 JE I 2 = JA? LEAVE DANN J I NUN NUN ; T\n",
     {"1", "1", "2", "1"}, "", ""},
    {"CASE", ": C CASE 1 OF 11 ENDOF 2 OF 22 ENDOF 33 VERT ENDCASE ; 1 C 2 C 5 C\n", {"11", "22", "33"}, "", ""},
    {"CASE without a match drops the value", ": C CASE 1 OF 11 ENDOF ENDCASE ; 4 C 1 C\n", {"11"}, "", ""},
    {"CASE inside a loop", ": C 1 3 JE I CASE 2 OF 20 ENDOF I VERT ENDCASE NUN ; C\n", {"1", "20", "3"}, "", ""},
    {"DEFER and IS", "DEFER G ' DUP IS G 5 G\n", {"5", "5"}, "", ""},
    {"IS in a definition", "DEFER G : SET ' 1+ IS G ; SET 7 G\n", {"8"}, "", ""},
    {"a deferred word called from a definition", "DEFER G : H G G ; ' 2* IS G 3 H\n", {"12"}, "", ""},
    {"a deferred word not set", "1 DEFER G G\n", {"1"}, "deferred word not set", ""},
    {"EXIT typed", "EXIT 5\n", {}, "only inside a definition", ""},
    {"LEAVE typed", "LEAVE 5\n", {}, "only inside a definition", ""},
    {"CASE typed", "1 CASE 5\n", {"1"}, "only inside a definition", ""},
    {"LEAVE outside a loop", ": T LEAVE ;\n", {}, "unbalanced control structure - definition abandoned", ""},
    {"OF without CASE", ": T 1 OF ;\n", {}, "unbalanced control structure - definition abandoned", ""},
    {"ENDCASE with an OF open", ": T CASE 1 OF ENDCASE ;\n", {}, "unbalanced control structure - definition abandoned",
     ""},
    {"IS of a word that is not deferred", "5 IS DUP\n", {"5"}, "not a deferred word", ""},
    {"IS without a name", "5 IS\n", {"5"}, "name missing", ""},
};
INSTANTIATE_TEST_SUITE_P(Leaving, WordGroups, ::testing::ValuesIn(leaving),
                         [](const auto& test) { return case_name(test.param.what); });

// ABORT" empties the stack when its flag is true, while an ordinary error, such as the missing
// quote, leaves the cells in place. That is why the first case expects no cells although 1 and 2
// were typed before the flag. The rest of the line is given up, but the next line runs: 2 0 A 3
// leaves 2 and 3, as a false flag is simply consumed.
const Row errors[] = {
    {"ABORT\" typed", "1 2 1 ABORT\" too big \" 3\n", {}, "too big", ""},
    {"ABORT\" with a false flag", "4 0 ABORT\" no \" 5\n", {"4", "5"}, "", ""},
    {"ABORT\" in a definition", ": A DUP 0 < ABORT\" negative \" 1 ; 3 A -3 A 9\n", {}, "negative", ""},
    {"the line after ABORT\" runs", ": A ABORT\" x \" ; 1 A\n2 0 A 3\n", {"2", "3"}, "", ""},
    {"ABORT\" without its closing quote", "1 ABORT\" open\n", {"1"}, "missing closing quote", ""},
    {"ABORT\" in a file closes it and shows the line", "S\" ABORT.IPS \" INCLUDE 8\n", {}, "stop here",
     "3 ABORT\" stop here \""},
};
INSTANTIATE_TEST_SUITE_P(Errors, WordGroups, ::testing::ValuesIn(errors),
                         [](const auto& test) { return case_name(test.param.what); });

// The address differences check the layout: HIER T - is 4 after 4 ALLOT, and neighbouring elements
// of ARRAY lie 2 bytes apart, the size of a cell. In the IMMEDIATE case ZEHN runs while X is being
// compiled and leaves 10, which LITERAL compiles into X, so X gives 10 + 1 = 11. CHAR takes just
// the first character of the word after it, so BC gives 66.
const Row defining[] = {
    {"CREATE and DOES>", ": KON2 CREATE , DOES> @ ; 42 KON2 X X\n", {"42"}, "", ""},
    {"CREATE with ALLOT", "CREATE T 4 ALLOT 7 T 2 + ! T 2 + @ HIER T -\n", {"7", "4"}, "", ""},
    {"CREATE with ,B", "CREATE B 65 ,B 66 ,B B @B B 1+ @B\n", {"65", "66"}, "", ""},
    {"an array by DOES>", ": ARRAY CREATE 2* ALLOT DOES> VERT 2* + ; 5 ARRAY A 9 3 A ! 3 A @ 4 A 3 A -\n",
     {"9", "2"}, "", ""},
    {"CREATE in a definition", ": MK CREATE 5 , ; MK Q Q @\n", {"5"}, "", ""},
    {"IMMEDIATE and LITERAL", ": ZEHN 10 ; IMMEDIATE : X ZEHN LITERAL 1 + ; X\n", {"11"}, "", ""},
    {"CHAR typed and in a definition", "CHAR A : Y CHAR BC ; Y\n", {"65", "66"}, "", ""},
    {"ALLOT beyond the dictionary", "-2 ALLOT\n", {"-2"}, "dictionary full", ""},
    {"DOES> without CREATE", ": D DOES> ; D\n", {}, "DOES> without CREATE", ""},
    {"DOES> typed", "DOES>\n", {}, "only inside a definition", ""},
    {"LITERAL typed", "5 LITERAL\n", {"5"}, "only inside a definition", ""},
    {"IMMEDIATE with no word of the session", "IMMEDIATE\n", {}, "protected word", ""},
    {"redefining a word made IMMEDIATE", ": Z 1 ; IMMEDIATE : Z 2 ;\n", {}, "protected word", ""},
    {"CHAR without a name", "CHAR\n", {}, "name missing", ""},
    {"CREATE without a name", "CREATE\n", {}, "name missing", ""},
};
INSTANTIATE_TEST_SUITE_P(Defining, WordGroups, ::testing::ValuesIn(defining),
                         [](const auto& test) { return case_name(test.param.what); });

// Cells have 16 bits, and the cases sit at the edges. 2/ keeps the sign and rounds down, so -7
// gives -4 and #8000 gives -16384, while RSHIFT fills with zeros, so -1 shifted by 4 gives 4095. A
// shift by 16 must give 0. For U< a -1 counts as 65535. The last cell of the PICK case is a copy
// of the 10 that 2 PICK has just put on top.
const Row arithmetic[] = {
    {"+!", "3 VAR V 4 V +! -10 V +! V @\n", {"-3"}, "", ""},
    {"MINIMUM and MAXIMUM", "3 -4 MINIMUM 3 -4 MAXIMUM 5 5 MINIMUM\n", {"-4", "3", "5"}, "", ""},
    {"1+ 1- 2* 2/", "7 1+ 7 1- 5 2* -7 2/ 7 2/ #8000 2/\n", {"8", "6", "10", "-4", "3", "-16384"}, "", ""},
    {"LSHIFT and RSHIFT", "1 15 LSHIFT 3 16 LSHIFT #8000 15 RSHIFT -1 4 RSHIFT 5 16 RSHIFT\n",
     {"-32768", "0", "1", "4095", "0"}, "", ""},
    {"?DUP", "0 ?DUP 5 ?DUP\n", {"0", "5", "5"}, "", ""},
    {"U<", "1 2 U< -1 2 U< 2 -1 U< 2 2 U<\n", {"1", "0", "1", "0"}, "", ""},
    {"DEPTH", "DEPTH 1 2 DEPTH\n", {"0", "1", "2", "3"}, "", ""},
    {"PICK", "10 20 30 2 PICK 0 PICK\n", {"10", "20", "30", "10", "10"}, "", ""},
    {"R@", ": T 5 S>R R@ R>S ; T\n", {"5", "5"}, "", ""},
    {"NUMBER", "S\" -12 \" NUMBER S\" 1x \" NUMBER VERT DEL\n", {"-12", "1", "0"}, "", ""},
    {"U>T", "255 16 U>T TYPE 5 2 U>T TYPE\n", {}, "", "FF101"},
    {"in a definition", ": T 3 4 MINIMUM 1+ 2* DEPTH ; T\n", {"8", "1"}, "", ""},
};
INSTANTIATE_TEST_SUITE_P(Arithmetic, WordGroups, ::testing::ValuesIn(arithmetic),
                         [](const auto& test) { return case_name(test.param.what); });

// stack() reads the stack display, which stays decimal, so a row can type FF and expect 255. HEX
// 10000 is 65536, one more than a cell holds, and is refused as an unknown word. An error sets the
// base back to ten: after HEX FOO, a typed 10 is ten and not 16. In the .S case the widths of 4
// give two blanks before each FF, and the third blank before the first one follows the list.
const Row output[] = {
    {"HEX and DECIMAL", "HEX FF . 10 . -1 . DECIMAL 255 .\n", {}, "", "FF 10 -1 255"},
    {"the stack display stays decimal", "HEX FF 7FFF 8000 -10 DECIMAL\n", {"255", "32767", "-32768", "-16"}, "", ""},
    {"BASE", "16 BASE ! 1A BASE @ DECIMAL BASE @\n", {"26", "16", "10"}, "", ""},
    {"# and % whatever the base", "#10 %101 HEX #10 %101 10 DECIMAL\n", {"16", "5", "16", "5", "16"}, "", ""},
    {"binary and base 36", "2 BASE ! 101 DECIMAL 36 BASE ! Z DECIMAL\n", {"5", "35"}, "", ""},
    {"U. in hex", "HEX -1 U. DECIMAL\n", {}, "", "FFFF"},
    {"a number too big for the base", "HEX 10000\n", {}, "unknown word", ""},
    {"at base ten, numbers read as before", "32767 -32768 #FFFF\n32768\n-32769\n#10000\n#\n%\nA\n", {"32767", "-32768", "-1"},
     "unknown word", "A"},
    {"an error sets the base back to ten", "HEX FOO\n10\n", {"10"}, "", ""},
    {"the error's message and line in decimal", "HEX 12 FOO\n", {"18"}, "unknown word", "HEX 12 FOO"},
    {"a base with no digits counts as ten", "0 BASE ! 12 5 . 1 BASE ! 7 .\n", {"12"}, "", "5 7"},
    {"H. and B. keep their bases", "HEX 255 H. 5 B. DECIMAL\n", {}, "", "#0255 101"},
    {".S .R and U.R follow the base", "HEX 10 1F .S FF 4 .R FF 4 U.R DECIMAL\n", {"16", "31"}, "", "2: 10 1F   FF  FF"},
    {"SPACES", "42 EMIT 5 SPACES 42 EMIT 0 SPACES -3 SPACES 42 EMIT\n", {}, "", "*     **"},
    {"?", "255 VAR V V ? HEX V ? DECIMAL\n", {}, "", "255 FF"},
    {"in a definition", ": T HEX 31 . DECIMAL 31 . ; T\n", {}, "", "1F 31"},
};
INSTANTIATE_TEST_SUITE_P(Output, WordGroups, ::testing::ValuesIn(output),
                         [](const auto& test) { return case_name(test.param.what); });

// SEARCH leaves an address, a count and a flag, and VERT brings the count to the top. On a match
// the address and count describe the rest of the text from there: "wor" is found 6 characters into
// "hello world", so -7936 becomes -7930 and 11 becomes 5. Without a match the whole text comes
// back with flag 0. The addresses are absolute, so these rows change if the place where S" puts a
// typed text moves.
const Row texts[] = {
    {"COMPARE",
     "S\" abc \" S\" abd \" COMPARE S\" abc \" S\" abc \" COMPARE S\" ab \" S\" abc \" COMPARE S\" b \" S\" a \" COMPARE\n",
     {"-1", "0", "-1", "1"}, "", ""},
    {"COMPARE of nothing", "0 0 0 0 COMPARE S\" a \" 0 0 COMPARE\n", {"0", "1"}, "", ""},
    {"SEARCH finds", "S\" hello world \" S\" wor \" SEARCH DEL TYPE\n", {}, "", "world"},
    {"SEARCH finds where", "S\" hello world \" S\" wor \" SEARCH VERT\n", {"-7930", "1", "5"}, "", ""},
    {"SEARCH does not find", "S\" hello \" S\" low \" SEARCH VERT\n", {"-7936", "0", "5"}, "", ""},
    {"SEARCH at the end", "S\" hello \" S\" lo \" SEARCH VERT\n", {"-7933", "1", "2"}, "", ""},
    {"EVALUATE", "S\" 1 2 + \" EVALUATE 10\n", {"3", "10"}, "", ""},
    {"EVALUATE in a definition", ": E S\" 6 7 * \" EVALUATE 1 ; E\n", {"42", "1"}, "", ""},
    {"EVALUATE defines a word", "S\" : SQ DUP * ; \" EVALUATE 5 SQ\n", {"25"}, "", ""},
    {"EVALUATE of nothing", "0 0 EVALUATE 4\n", {"4"}, "", ""},
    {"an error in EVALUATE", "S\" 1 FOO \" EVALUATE 2\n", {"1"}, "unknown word", "1 FOO"},
    {"the comment to the end of the line", "1 \\ 2 3\n4\n", {"1", "4"}, "", ""},
    {"the comment in a file", "S\" LINES.IPS \" INCLUDE\n", {"1", "5", "7"}, "", ""},
};
INSTANTIATE_TEST_SUITE_P(Texts, WordGroups, ::testing::ValuesIn(texts),
                         [](const auto& test) { return case_name(test.param.what); });

// A program that waits for a key or a line waits for input: --until-idle
// ends the run there; Alt-X still ends it, and is no key for the program.
class Waiting : public Session {
 protected:
  // The exit code of a run to idleness, bounded by the tick limit (124).
  int run_to_idle(const std::string& keys) {
    // The keys go through a file because standard input is tied to /dev/null.
    write_file(dir / "keys.txt", keys);
    const std::string cmd = "cd '" + dir.string() + "' && '" + quillon +
                            "' /NOBIOS --headless --keys keys.txt --until-idle --max-ticks 3000"
                            " --dump-image image.bin </dev/null >quillon.log 2>&1";
    const int status = std::system(cmd.c_str());
    // -1 lies outside the range of exit codes, 0 to 255, so a run killed by a signal can't be
    // mistaken for a normal end.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(Waiting, AProgramWaitingForAKeyOrALineIsIdle) {
  for (const char* keys : {"KEY\n", ": W KEY? =0 JA? 1 NEIN: 0 DANN ; : L ANFANG W ENDE? ; L\n",
                           "100 FELD P P 9 ACCEPT\n"}) {
    // A run that isn't seen as idle goes on to the tick limit and returns 124 instead of 0; the
    // log then helps to tell why.
    EXPECT_EQ(run_to_idle(keys), 0) << keys << read_file(dir / "quillon.log");
  }
}

TEST_F(Waiting, AltXEndsTheRunWhileKeyWaits) {
  // Had KEY taken Alt-X as a key, its code and the 5 would be on the stack, and the 6 after them
  // if the run went on.
  const Screen s = run_script("KEY 5\n{Alt-X}6\n", 3000);
  EXPECT_EQ(s.stack(), Cells{"0:"}) << "neither KEY nor the line after Alt-X ran";
}

// The examples that use these words, run as a user runs them.
class Examples : public Session {
 protected:
  void SetUp() override {
    Session::SetUp();
    // The copies have lower-case names while the scripts below ask for ASK.IPS and the like, so
    // the runs also rely on names being found whatever their case. copy_file throws if an example
    // is missing, which fails the test.
    for (const char* e : {"ask.ips", "hextab.ips", "filter.ips"})
      fs::copy_file(fs::path(IPS_SOURCE_DIR) / "examples" / e, dir / e);
  }
};

TEST_F(Examples, AskAsksAndAnswers) {
  // The last n has no line end, since the program reads that answer as a single key.
  const Screen s = run_script("S\" ASK.IPS \" INCLUDE\nAnna\n14\nn", 1500);
  EXPECT_EQ(s.output(), (std::vector<std::string>{"What is your name?", "Hello, Anna!", "How old are you?",
                                                  "You are a teenager; in ten years you are 24", "Once more? (y/n) n"}))
      << s.row(6);
  // KEY takes the y alone; the next name follows it at once.
  const Screen t = run_script("S\" ASK.IPS \" INCLUDE\nBo\nold\n70\nyCy\n5\nn", 2500);
  // Only the last five rows are compared: they belong to the second round, with Cy, while the
  // first round and its refused answer "old" come before them.
  const std::vector<std::string> out = t.output();
  ASSERT_GE(out.size(), 5u) << t.row(6);
  EXPECT_EQ(std::vector<std::string>(out.end() - 5, out.end()),
            (std::vector<std::string>{"What is your name?", "Hello, Cy!", "How old are you?",
                                      "You are a child; in ten years you are 15", "Once more? (y/n) n"}))
      << t.row(6);
  // A blank message row shows that the answer "old" was dealt with by the program and left no
  // error behind.
  EXPECT_EQ(t.trimmed_row(6), "");
}

TEST_F(Examples, HextabShowsTheTableInHex) {
  // The 10 is typed after the file has run. If the base were still 16, the decimal stack display
  // would show 16.
  const Screen s = run({"S\" HEXTAB.IPS \" INCLUDE 10"});
  EXPECT_EQ(s.output(), (std::vector<std::string>{"    0 1 2 3 4 5 6 7 8 9 A B C D E F",
                                                  "30  0 1 2 3 4 5 6 7 8 9 : ; < = > ?",
                                                  "40  @ A B C D E F G H I J K L M N O",
                                                  "50  P Q R S T U V W X Y Z [ \\ ] ^ _",
                                                  "60  ` a b c d e f g h i j k l m n o"}));
  EXPECT_EQ(s.stack(), with_depth({"10"})) << "the base is ten again";
}

TEST_F(Examples, FilterShowsTheLinesThatHoldTheText) {
  // The lines end in CR LF, in LF alone, and the last one in nothing, with an empty line between;
  // three of the five hold IPS. The kernel's greeting is still on the screen, so it is the first
  // row expected.
  write_file(dir / "NOTES.TXT", "IPS has two stacks\r\nForth has two\nIPS runs on quillon\n\nlast IPS line");
  const Screen s = run({"S\" FILTER.IPS \" INCLUDE S\" NOTES.TXT \" S\" IPS \" ZEIGE"});
  EXPECT_EQ(s.output(), (std::vector<std::string>{"IPS desktop kernel 1.0 for quillon", "IPS has two stacks",
                                                  "IPS runs on quillon", "last IPS line", "3 lines"}))
      << s.row(6);
  // The missing file stops the whole line, so the 5 never reaches the stack.
  const Screen t = run({"S\" FILTER.IPS \" INCLUDE S\" NONE.TXT \" S\" IPS \" ZEIGE 5"});
  EXPECT_EQ(t.trimmed_row(6), "no such file");
  EXPECT_EQ(t.stack(), Cells{"0:"});
}

}  // namespace
