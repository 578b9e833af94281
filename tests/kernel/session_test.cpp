// The words of the desktop kernel's manual, in headless sessions.
#include "kernel/session.h"

namespace {

// One row of the table below. The name becomes part of the test's name, so two rows must still
// differ once everything but letters and digits has turned into an underscore.
struct Case {
  const char* name;
  // Typed one after the other in a single session, so a word defined in one line can be used in
  // the next.
  std::vector<std::string> lines;
  // The complete stack is listed even when it is deeper than the display; with_depth cuts it down
  // for the comparison.
  Cells stack;  // top last
};

// Everything a case types leaves its result on the stack display.
const Case cases[] = {
    {"add", {"3 4 +"}, {"7"}},
    {"arithmetic", {"10 3 - 6 7 * -7 2 / -7 2 MOD 17 5 /MOD 5 CHS"}, {"7", "42", "-3", "-1", "3", "2", "-5"}},
    {"numbers", {"#FFFF -32768 32767 #7F 007"}, {"-1", "-32768", "32767", "127", "7"}},
    {"stack words", {"1 2 VERT 3 ZWO"}, {"2", "1", "3", "1"}},
    {"rotations", {"1 2 3 RDU 4 5 6 RDO"}, {"3", "1", "2", "5", "6", "4"}},
    {"pairs", {"1 2 PDUP 7 8 PWEG DUP DEL"}, {"1", "2", "1", "2"}},
    {"return stack", {": T 5 S>R 6 R>S ; T"}, {"6", "5"}},
    {"logic", {"12 10 UND 12 10 ODER 12 10 EXO 0 INV 3 BIT"}, {"8", "14", "6", "-1", "8"}},
    {"comparisons", {"3 4 < 30000 -30000 > -1 1 >=U 5 5 = 5 6 <> 3 3 <= 2 3 >= 0 =0 -5 <0 -5 >0"},
     {"1", "1", "1", "1", "1", "1", "0", "1", "1", "0"}},
    {"32-bit", {"#FFFF #FFFF U* 7 0 3 U/ #FFFF #FFFF 1 0 D+"}, {"1", "-2", "2", "1", "0", "0"}},
    {"memory", {"4 FELD F #1234 F ! F @ F @B 7 F !B F @ 1 F 2 + !B F 2 + @B"}, {"4660", "52", "4615", "1"}},
    {"bits", {"2 FELD B 0 B ! 3 B SBIT 3 B TBIT B @B 3 B CBIT B @B"}, {"1", "8", "0"}},
    {"fill and move", {"8 FELD M M 8 65 FILL M M 4 + 2 >>> 0 M 4 + !B M 3 + @B M 4 + @B M 7 + @B"},
     {"65", "0", "65"}},
    {"constants and variables", {"5 KON FUENF FUENF 7 VAR V V @ 1 + V ! V @ V INCR V @"}, {"5", "8", "9"}},
    {"tick and execute", {"3 ' DUP EXEC : Q ' DUP ; 4 Q EXEC"}, {"3", "3", "4", "4"}},
    {"colon definition used afterwards", {": SQ DUP * ;", "9 SQ SQ"}, {"6561"}},
    {"JA? DANN", {": T >0 JA? 11 DANN ; 5 T -5 T"}, {"11"}},
    {"JA? NEIN: DANN", {": T >0 JA? 11 NEIN: 22 DANN ; 5 T -5 T"}, {"11", "22"}},
    {"ANFANG ENDE?", {": T 0 ANFANG 1 + DUP 5 = ENDE? ; T"}, {"5"}},
    {"ANFANG JA? NOCHMAL", {": T 0 10 ANFANG DUP >0 JA? 1 - VERT 2 + VERT NOCHMAL DEL ; T"}, {"20"}},
    {"JE NUN", {": T 0 1 10 JE I + NUN ; T : E 0 5 4 JE 1 + NUN ; E"}, {"55", "0"}},
    {"JE +NUN", {": T 0 1 100 JE I + 10 +NUN ; T"}, {"460"}},
    {"nested loops", {": T 0 1 3 JE 1 4 JE 1 + NUN NUN ; T"}, {"12"}},
    {"clock variables", {"SEK HSEK - MIN SEK - STD MIN - TAGE STD - SW1 SW0 -"}, {"1", "1", "1", "1", "4"}},
};

// Session's SetUp runs again for each row, so no definition or file carries over from one case to
// the next.
class Words : public Session, public ::testing::WithParamInterface<Case> {};

TEST_P(Words, LeaveTheirResultsOnTheStackDisplay) {
  const Case& c = GetParam();
  const Screen s = run(c.lines);
  // with_depth puts the count in front and keeps the top eight cells: {"7"} becomes "1:", "7". The
  // ten results of "comparisons" become "10:" and the last eight, so its first two count only
  // towards the depth.
  EXPECT_EQ(s.stack(), with_depth(c.stack)) << "message row: " << s.row(6);
  // Results can be right although a later word failed, since an unknown word leaves the stack as
  // it is; the empty message row rules that out.
  EXPECT_EQ(s.trimmed_row(6), "");
}

INSTANTIATE_TEST_SUITE_P(Kernel, Words, ::testing::ValuesIn(cases), [](const auto& param_info) {
  std::string n;
  // GoogleTest takes only letters, digits and underscores here. Each other character gets its own
  // underscore, which keeps "JE NUN" (JE_NUN) and "JE +NUN" (JE__NUN) apart. The cast is needed
  // because isalnum is undefined for negative values.
  for (char ch : std::string(param_info.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return n;
});

TEST_F(Session, BootsWithTheBannerAndAnEmptyStack) {
  // No lines means an empty key script; the run then ends at its tick limit.
  const Screen s = run({});
  EXPECT_EQ(s.trimmed_row(0), "IPS desktop kernel 1.0 for quillon");
  EXPECT_EQ(s.stack(), Cells{"0:"});
  // The screen has 64 bytes a row, so 0x200 is row 8, column 0.
  EXPECT_TRUE(s.inverse(0x200)) << "the cursor mark at the start of the input area";
  // The window of the video dump holds the same screen.
  const std::string video = read_file(dir / "video.bin");
  // 80 columns by 25 rows, two bytes a cell: the character, then its attribute.
  ASSERT_EQ(video.size(), 4000u);
  std::string banner;
  // The 64-column window starts at row 4, column 8 of the video screen, which leaves 8 columns on
  // either side. The banner's first character is thus at byte (4 * 80 + 8) * 2 = 656, and the
  // factor 2 steps over the attributes.
  for (int c = 0; c < 34; ++c) banner += video[(4 * 80 + 8 + c) * 2];
  EXPECT_EQ(banner, "IPS desktop kernel 1.0 for quillon");
}

TEST_F(Session, OutputWordsWriteAtTheOutputPosition) {
  const Screen s = run({"\" HELLO \" 42 . -7 . #2A H. #FFFF U. CR \" NEXT  \" 65 EMIT SPACE 66 EMIT"});
  // Output starts in row 1, below the banner. The blank before a closing quote belongs to the
  // quote, so HELLO touches 42, while NEXT, typed with two blanks, keeps one. The number words add
  // a blank of their own.
  EXPECT_EQ(s.trimmed_row(1), "HELLO42 -7 #002A 65535");
  EXPECT_EQ(s.trimmed_row(2), "NEXT A B");
  EXPECT_EQ(s.trimmed_row(8), "") << "the input area is blanked after the input";
}

TEST_F(Session, OutputScrollsAndClsClearsIt) {
  const Screen s = run({": L 1 8 JE I . CR NUN ; L"});
  // Output has rows 0 to 5. The banner, eight numbers and the empty line after the last CR make
  // nine lines and one more, ten in all, so four scroll away: the banner and 1 to 3.
  EXPECT_EQ(s.trimmed_row(0), "4");
  EXPECT_EQ(s.trimmed_row(4), "8");
  EXPECT_EQ(s.trimmed_row(5), "");
  const Screen t = run({"\" GONE \" CLS \" HERE \""});
  // CLS also takes the output position back to row 0, where the banner was.
  EXPECT_EQ(t.trimmed_row(0), "HERE");
  EXPECT_EQ(t.trimmed_row(1), "");
}

TEST_F(Session, StringsInDefinitionsAndTextArguments) {
  const Screen s = run({": G \" HI \" S\" ABC \" ; G", "S\" XY \""});
  EXPECT_EQ(s.trimmed_row(1), "HI");
  // The depth and two cells for each S" text. The length is the upper cell of each pair, at index
  // 2 and 4; the cells below it are not compared.
  EXPECT_EQ(s.stack().size(), 5u);
  EXPECT_EQ(s.stack()[2], "3");
  EXPECT_EQ(s.stack()[4], "2");
}

// The failed line moves into the output rows, the unknown word marked, and
// the input area is left empty for the next line.
TEST_F(Session, AnUnknownWordIsMarkedAndItsLineMovesToTheOutput) {
  const Screen s = run({"1 2 FOO 3"});
  EXPECT_EQ(s.trimmed_row(6), "unknown word");
  EXPECT_EQ(s.trimmed_row(1), "1 2 FOO 3");
  // Row 1 starts at 0x40, and FOO stands at columns 4 to 6 of "1 2 FOO 3", so its cells are 0x44
  // to 0x46.
  for (int a = 0x44; a < 0x47; ++a) EXPECT_TRUE(s.inverse(a)) << a;
  EXPECT_FALSE(s.inverse(0x40));
  EXPECT_FALSE(s.inverse(0x48)) << "the word after it";
  EXPECT_EQ(s.trimmed_row(8), "") << "the input area is empty";
  EXPECT_TRUE(s.inverse(0x200)) << "the cursor at its start";
  EXPECT_EQ(s.stack(), with_depth({"1", "2"})) << "the rest of the input is not interpreted";
}

TEST_F(Session, ACorrectedLineRunsOnce) {
  const Screen s = run({"4 SQ", "DUP"});
  // The 4 pushed before the unknown SQ survives the error, and DUP doubles it. Had the failed line
  // run again, there would be another 4 and a message.
  EXPECT_EQ(s.stack(), with_depth({"4", "4"}));
  EXPECT_EQ(s.trimmed_row(6), "");
}

TEST_F(Session, AnErrorAbandonsTheDefinitionUnderWay) {
  // The first HIER stays on the stack through the error, so the second line can compare it with
  // the new one. BAD then fails as a word of its own, which is why the message says nothing of an
  // abandoned definition.
  const Screen s = run({"HIER : BAD 1 NIX ;", "{Home}HIER = BAD"});
  EXPECT_EQ(s.trimmed_row(6), "unknown word");
  EXPECT_EQ(s.stack(), with_depth({"1"})) << "HIER is as it was before the definition";
  const Screen t = run({": BAD 1 NIX ;"});
  EXPECT_EQ(t.trimmed_row(6), "unknown word - definition abandoned");
  const Screen u = run({": Q 1 JA? ; 4"});
  EXPECT_EQ(u.trimmed_row(6), "unbalanced control structure - definition abandoned");
  EXPECT_EQ(u.stack(), Cells{"0:"});
}

TEST_F(Session, StackUnderflowAndOverflowEmptyTheStack) {
  // Unlike an unknown word, a stack error clears the stack; the 7 behind it is not run.
  const Screen s = run({"1 DEL DEL 7"});
  EXPECT_EQ(s.trimmed_row(6), "stack underflow");
  EXPECT_EQ(s.stack(), Cells{"0:"});
  const Screen t = run({"1 DEL DEL", "{Home}5 6"});
  EXPECT_EQ(t.stack(), with_depth({"5", "6"})) << "the next input runs as usual";
  const Screen u = run({": P 1 1100 JE I NUN ; P"});
  EXPECT_EQ(u.trimmed_row(6), "stack overflow");
  EXPECT_EQ(u.stack(), Cells{"0:"});
}

TEST_F(Session, ControlWordsOutsideADefinitionAreRefused) {
  const Screen s = run({"JA? 9"});
  EXPECT_EQ(s.trimmed_row(6), "only inside a definition");
  EXPECT_EQ(s.stack(), Cells{"0:"});
}

TEST_F(Session, NamesAndNumbersAtTheirLimits) {
  const Screen s = run({"32768"});
  // Decimal numbers end at 32767, as cells have 16 bits; anything above is looked up as a word and
  // not found.
  EXPECT_EQ(s.trimmed_row(6), "unknown word");
  const Screen t = run({":"});
  EXPECT_EQ(t.trimmed_row(6), "name missing");
  const Screen u = run({"\" OPEN"});
  EXPECT_EQ(u.trimmed_row(6), "missing closing quote");
  const Screen v = run({"( a comment ) 5 ( and ) 6"});
  EXPECT_EQ(v.stack(), with_depth({"5", "6"}));
}

TEST_F(Session, AFileIsWrittenAndReadBack) {
  const Screen s = run({"0 VAR SL 1 S\" OUT.TXT \" FOPEN SL ! SL @ >0",
                        "65 SL @ FPUTB 66 SL @ FPUTB SL @ FCLOSE",
                        "0 S\" OUT.TXT \" FOPEN SL ! SL @ FGETB SL @ FGETB SL @ FGETB SL @ FCLOSE"});
  // The first 1 says the file opened for writing; the next three come from two FPUTB and FCLOSE.
  // FGETB gives 256 plus the byte, so 65 reads as 321 and 66 as 322, and the third read, past the
  // end, gives 0. Eight cells just fit the display.
  EXPECT_EQ(s.stack(), with_depth({"1", "1", "1", "1", "321", "322", "0", "1"})) << s.row(6);
  EXPECT_EQ(read_file(dir / "OUT.TXT"), "AB");
}

TEST_F(Session, AnImageRangeIsSavedAndLoaded) {
  const Screen s = run({"#6000 #6200 S\" PART.BIN \" BSAVE #1234 #6000 ! #8000 S\" PART.BIN \" BLOAD #8000 @"});
  // BSAVE and BLOAD each leave 1. The 0 is the cell as saved, before #1234 was stored at #6000.
  EXPECT_EQ(s.stack(), with_depth({"1", "1", "0"})) << s.row(6);
  // The end address is exclusive: #6200 - #6000 = 512.
  EXPECT_EQ(fs::file_size(dir / "PART.BIN"), 512u);
}

TEST_F(Session, AnExampleLoadsThroughTheFeed) {
  // SetUp copies the file as sieve.ips, so this also needs the name to be found regardless of
  // case.
  const Screen s = run({"S\" SIEVE.IPS \" INCLUDE"}, 800);
  EXPECT_EQ(s.trimmed_row(1), "primes below 8192: 1028 largest: 8191");
  EXPECT_EQ(s.stack(), Cells{"0:"});
  EXPECT_EQ(s.trimmed_row(6), "");
}

TEST_F(Session, AnErrorStopsTheFileBeingLoaded) {
  write_file(dir / "BROKEN.IPS", "1 2\r\nNIX 3\r\n4\r\n");
  const Screen s = run({"S\" BROKEN.IPS \" INCLUDE"});
  EXPECT_EQ(s.trimmed_row(6), "unknown word");
  // Only the line before NIX has run: neither the 3 behind it nor the 4 in the next line arrives.
  EXPECT_EQ(s.stack(), with_depth({"1", "2"}));
  const Screen t = run({"S\" NONE.IPS \" INCLUDE"});
  EXPECT_EQ(t.trimmed_row(6), "file not found");
}

// A word that runs for about a second: it waits for stopwatch 0.
const std::string second_word = ": W 1 SW0 1 + !B 0 SW0 2 + ! 0 SW0 !B ANFANG SW0 @B 1 = ENDE? ;\n";

std::string counted_lines(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += std::to_string(i) + " .\n";
  return s;
}

// The numbers have no blank after the last one, because trimmed rows are compared: 1 to 3 gives "1
// 2 3".
std::string counted_output(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += (s.empty() ? "" : " ") + std::to_string(i);
  return s;
}

// Key scripts without waits: every line runs in turn, as if typed once the
// kernel asked for it.
TEST_F(Session, ScriptsOfManyLinesNeedNoWaits) {
  struct Script {
    const char* what;
    std::string keys;
    std::string output;  // row 1, where the output starts
    bool counted_time = true;
  } scripts[] = {
      {"the example of the key documentation", "3 4 + .\n{wait:25}{Alt-X}", "7", false},
      {"the example without its wait", "3 4 + .\n{Alt-X}", "7", false},
      {"no Alt-X, counted time", "3 4 + .\n", "7"},
      {"three lines at once", "1\n2\n3\n+ + .\n", "6"},
      {"two lines", "1 2 + .\n10 20 + .\n", "3 30"},
      {"ten lines", counted_lines(1, 10), counted_output(1, 10)},
      {"a line typed while a word runs", second_word + "W 5 .\n6 7 + .\n", "5 13", false},
      {"Home first while a word runs", second_word + "W 5 .\n{Home}6 .\n", "5 6", false},
      {"Alt-X behind the line of a word", second_word + "W 8 .\n{Alt-X}9 .\n", "8", false},
  };
  // The scripts share one directory, and each run overwrites the key script and the dumps of the
  // one before. Runs that Alt-X ends must exit with 0 too, as run_script checks.
  for (const Script& c : scripts) {
    const Screen s = run_script(c.keys, 1500, c.counted_time);
    EXPECT_EQ(s.trimmed_row(1), c.output) << c.what << "; message row: " << s.row(6);
    EXPECT_EQ(s.trimmed_row(6), "") << c.what;
  }
}

TEST_F(Session, KeysTypedDuringAnIncludeRunAfterTheFile) {
  std::string file;
  for (int i = 1; i <= 20; ++i) file += std::to_string(i) + " .\r\n";
  write_file(dir / "COUNT.IPS", file);
  const Screen s = run_script("S\" COUNT.IPS \" INCLUDE\n99 .\n", 1500);
  // Everything has to fit into one row of 64: 1 to 20 with blanks between take 50 characters, and
  // " 99" makes 53.
  EXPECT_EQ(s.trimmed_row(1), counted_output(1, 20) + " 99") << s.row(6);
}

// A program that waits on a stopwatch with the idle hint, as the manual
// shows, is busy, not waiting for a line: the lines typed behind the one
// that loads it wait for it, arrive in order, and --until-idle waits for
// them all.
TEST_F(Session, LinesTypedBehindAProgramThatIdlesWaitForIt) {
  write_file(dir / "WAIT.IPS",
             ": W 1 SW0 1 + !B 0 SW0 2 + ! 0 SW0 !B ANFANG $IDLE SW0 @B 1 UND ENDE? ;\r\nW 5 .\r\n");
  struct Timing {
    const char* what;
    bool counted_time;
  } timings[] = {{"real time", false}, {"counted time", true}};
  for (const Timing& c : timings) {
    // If the idling program passed for a waiting kernel, the run would end before 6 and 7 were
    // shown. If the kernel never counted as idle, the tick limit would end the run with a nonzero
    // exit code, which run_script reports.
    const Screen s = run_script("S\" WAIT.IPS \" INCLUDE\n6 .\n7 .\n", 1500, c.counted_time, "--until-idle");
    EXPECT_EQ(s.trimmed_row(1), "5 6 7") << c.what << "; message row: " << s.row(6);
    EXPECT_EQ(s.trimmed_row(6), "") << c.what;
  }
}

// brandle's detailed listing of the kernel shows the operands of the words
// that carry one: a byte after 1bliteral, a word after the others.
TEST(KernelListing, NamesTheInlineOperands) {
  std::istringstream log(read_file(run_dir / "DESKTOP.LOG"));
  std::vector<std::string> lines;
  for (std::string l; std::getline(log, l);) {
    // getline leaves the CR of a CR LF line end in place, and the exact lengths compared below
    // would then be one off.
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  for (const std::string name : {"1bliteral", "2bliteral", "bronz", "jump", "$jeex", "loopex", "+loopex"}) {
    const std::size_t digits = name == "1bliteral" ? 2 : 4;
    bool seen = false;
    for (std::size_t i = 0; i + 1 < lines.size() && !seen; ++i) {
      const std::string& l = lines[i];
      // A word's line is "#", four address digits, two blanks and the name. The length is tested
      // first because substr throws when it starts beyond the end of a short line.
      if (l.size() == 7 + name.size() && l[0] == '#' && l.substr(5, 2) == "  " && l.substr(7) == name) {
        const std::string& next = lines[i + 1];
        // The operand's line has five characters of address, two blanks, "#" and the digits: 10
        // characters for a byte, 12 for a word.
        seen = next.size() == 8 + digits && next.substr(5, 3) == "  #";
        EXPECT_TRUE(seen) << name << " is followed by " << next;
      }
    }
    // Catches a name that the listing does not contain at all, for which the check inside the loop
    // never runs.
    EXPECT_TRUE(seen) << name << " with its operand in the detailed listing";
  }
}

}  // namespace
