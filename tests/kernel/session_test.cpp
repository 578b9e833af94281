// The built desktop kernel on the built quillon, headless: a key script types
// the input, --max-ticks ends the run, the Image dump shows the IPS screen.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path run_dir = IPS_BUILD_DIR "/run";
const std::string quillon = IPS_BUILD_DIR "/vm/host/quillon";

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// The IPS screen after a session, row by row, characters with bit 7 cleared.
struct Screen {
  std::string bytes;  // the 1024 SCREEN bytes as they are

  std::string row(int r) const {
    std::string s;
    for (int c = 0; c < 64; ++c) s += static_cast<char>(bytes[64 * r + c] & 0x7F);
    return s;
  }
  std::string trimmed_row(int r) const {
    std::string s = row(r);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  // The stack display of row 7: "depth:" and the cells, top last.
  std::vector<std::string> stack() const {
    std::istringstream in(row(7));
    std::vector<std::string> cells;
    for (std::string w; in >> w;) cells.push_back(w);
    return cells;
  }
  bool inverse(int address) const { return (bytes[address] & 0x80) != 0; }
};

class Session : public ::testing::Test {
 protected:
  fs::path dir;

  void SetUp() override {
    char tmpl[] = "/tmp/kernel-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    fs::copy_file(run_dir / "DESKTOP.BIN", dir / "DESKTOP.BIN");
    for (const char* e : {"sieve.ips", "clock.ips", "terminal.ips"})
      fs::copy_file(fs::path(IPS_SOURCE_DIR) / "examples" / e, dir / e);
    write_file(dir / "QUILLON.CFG", "DESKTOP-KERNAL-BIN=DESKTOP.BIN\r\n");
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }

  // The lines as one key script without waits: each goes in once the
  // kernel has finished the one before.
  Screen run(const std::vector<std::string>& lines, int ticks = 400) {
    std::string keys;
    for (const std::string& l : lines) keys += l + "\n";
    return run_script(keys, ticks);
  }
  // A key script as it stands, in counted time (NOBIOS) or in real time.
  Screen run_script(const std::string& keys, int ticks, bool counted_time = true) {
    write_file(dir / "keys.txt", keys);
    const std::string cmd = "cd '" + dir.string() + "' && '" + quillon + "'" + (counted_time ? " /NOBIOS" : "") +
                            " --headless --keys keys.txt --max-ticks " + std::to_string(ticks) +
                            " --dump-image image.bin --dump-video video.bin </dev/null >quillon.log 2>&1";
    const int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(dir / "quillon.log");
    Screen s{read_file(dir / "image.bin").substr(0, 1024)};
    EXPECT_EQ(s.bytes.size(), 1024u);
    return s;
  }
};

using Cells = std::vector<std::string>;

// The display shows the depth and at most the top eight cells.
Cells with_depth(const Cells& cells) {
  Cells r{std::to_string(cells.size()) + ":"};
  r.insert(r.end(), cells.size() > 8 ? cells.end() - 8 : cells.begin(), cells.end());
  return r;
}

struct Case {
  const char* name;
  std::vector<std::string> lines;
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

class Words : public Session, public ::testing::WithParamInterface<Case> {};

TEST_P(Words, LeaveTheirResultsOnTheStackDisplay) {
  const Case& c = GetParam();
  const Screen s = run(c.lines);
  EXPECT_EQ(s.stack(), with_depth(c.stack)) << "message row: " << s.row(6);
  EXPECT_EQ(s.trimmed_row(6), "");
}

INSTANTIATE_TEST_SUITE_P(Kernel, Words, ::testing::ValuesIn(cases), [](const auto& param_info) {
  std::string n;
  for (char ch : std::string(param_info.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return n;
});

TEST_F(Session, BootsWithTheBannerAndAnEmptyStack) {
  const Screen s = run({});
  EXPECT_EQ(s.trimmed_row(0), "IPS desktop kernel 1.0 for quillon");
  EXPECT_EQ(s.stack(), Cells{"0:"});
  EXPECT_TRUE(s.inverse(0x200)) << "the cursor mark at the start of the input area";
  // The window of the video dump holds the same screen.
  const std::string video = read_file(dir / "video.bin");
  ASSERT_EQ(video.size(), 4000u);
  std::string banner;
  for (int c = 0; c < 34; ++c) banner += video[(4 * 80 + 8 + c) * 2];
  EXPECT_EQ(banner, "IPS desktop kernel 1.0 for quillon");
}

TEST_F(Session, OutputWordsWriteAtTheOutputPosition) {
  const Screen s = run({"\" HELLO \" 42 . -7 . #2A H. #FFFF U. CR \" NEXT  \" 65 EMIT SPACE 66 EMIT"});
  EXPECT_EQ(s.trimmed_row(1), "HELLO42 -7 #002A 65535");
  EXPECT_EQ(s.trimmed_row(2), "NEXT A B");
  EXPECT_EQ(s.trimmed_row(8), "") << "the input area is blanked after the input";
}

TEST_F(Session, OutputScrollsAndClsClearsIt) {
  const Screen s = run({": L 1 8 JE I . CR NUN ; L"});
  EXPECT_EQ(s.trimmed_row(0), "4");
  EXPECT_EQ(s.trimmed_row(4), "8");
  EXPECT_EQ(s.trimmed_row(5), "");
  const Screen t = run({"\" GONE \" CLS \" HERE \""});
  EXPECT_EQ(t.trimmed_row(0), "HERE");
  EXPECT_EQ(t.trimmed_row(1), "");
}

TEST_F(Session, StringsInDefinitionsAndTextArguments) {
  const Screen s = run({": G \" HI \" S\" ABC \" ; G", "S\" XY \""});
  EXPECT_EQ(s.trimmed_row(1), "HI");
  EXPECT_EQ(s.stack().size(), 5u);
  EXPECT_EQ(s.stack()[2], "3");
  EXPECT_EQ(s.stack()[4], "2");
}

TEST_F(Session, AnUnknownWordIsMarkedAndTheInputKept) {
  const Screen s = run({"1 2 FOO 3"});
  EXPECT_EQ(s.trimmed_row(6), "unknown word");
  EXPECT_EQ(s.trimmed_row(8), "1 2 FOO 3") << "the input stays for editing";
  for (int a = 0x204; a < 0x207; ++a) EXPECT_TRUE(s.inverse(a)) << a;
  EXPECT_FALSE(s.inverse(0x200));
  EXPECT_FALSE(s.inverse(0x208)) << "the word after it";
  EXPECT_EQ(s.stack(), with_depth({"1", "2"})) << "the rest of the input is not interpreted";
}

TEST_F(Session, ACorrectedInputIsReadWithoutTheMarks) {
  // The marked word is edited in place: the cursor stands behind the input.
  const Screen s = run({"4 SQ", "{Bksp}{Bksp}DUP"});
  EXPECT_EQ(s.stack(), with_depth({"4", "4", "4"}));
  EXPECT_EQ(s.trimmed_row(6), "");
}

TEST_F(Session, AnErrorAbandonsTheDefinitionUnderWay) {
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
  const Screen s = run({"1 DEL DEL 7"});
  EXPECT_EQ(s.trimmed_row(6), "stack underflow");
  EXPECT_EQ(s.stack(), Cells{"0:"});
  const Screen t = run({"1 DEL DEL", "{Home}5 6"});
  EXPECT_EQ(t.stack(), with_depth({"5", "6"})) << "the next input runs as usual";
  const Screen u = run({": P 1 300 JE I NUN ; P"});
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
  EXPECT_EQ(s.stack(), with_depth({"1", "1", "1", "1", "321", "322", "0", "1"})) << s.row(6);
  EXPECT_EQ(read_file(dir / "OUT.TXT"), "AB");
}

TEST_F(Session, AnImageRangeIsSavedAndLoaded) {
  const Screen s = run({"#3000 #3200 S\" PART.BIN \" BSAVE #1234 #3000 ! #5000 S\" PART.BIN \" BLOAD #5000 @"});
  EXPECT_EQ(s.stack(), with_depth({"1", "1", "0"})) << s.row(6);
  EXPECT_EQ(fs::file_size(dir / "PART.BIN"), 512u);
}

TEST_F(Session, AnExampleLoadsThroughTheFeed) {
  const Screen s = run({"S\" SIEVE.IPS \" INCLUDE"}, 800);
  EXPECT_EQ(s.trimmed_row(1), "primes below 8192: 1028 largest: 8191");
  EXPECT_EQ(s.stack(), Cells{"0:"});
  EXPECT_EQ(s.trimmed_row(6), "");
}

TEST_F(Session, AnErrorStopsTheFileBeingLoaded) {
  write_file(dir / "BROKEN.IPS", "1 2\r\nNIX 3\r\n4\r\n");
  const Screen s = run({"S\" BROKEN.IPS \" INCLUDE"});
  EXPECT_EQ(s.trimmed_row(6), "unknown word");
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
  EXPECT_EQ(s.trimmed_row(1), counted_output(1, 20) + " 99") << s.row(6);
}

// brandle's detailed listing of the kernel shows the operands of the words
// that carry one: a byte after 1bliteral, a word after the others.
TEST(KernelListing, NamesTheInlineOperands) {
  std::istringstream log(read_file(run_dir / "DESKTOP.LOG"));
  std::vector<std::string> lines;
  for (std::string l; std::getline(log, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  for (const std::string name : {"1bliteral", "2bliteral", "bronz", "jump", "$jeex", "loopex", "+loopex"}) {
    const std::size_t digits = name == "1bliteral" ? 2 : 4;
    bool seen = false;
    for (std::size_t i = 0; i + 1 < lines.size() && !seen; ++i) {
      const std::string& l = lines[i];
      if (l.size() == 7 + name.size() && l[0] == '#' && l.substr(5, 2) == "  " && l.substr(7) == name) {
        const std::string& next = lines[i + 1];
        seen = next.size() == 8 + digits && next.substr(5, 3) == "  #";
        EXPECT_TRUE(seen) << name << " is followed by " << next;
      }
    }
    EXPECT_TRUE(seen) << name << " with its operand in the detailed listing";
  }
}

}  // namespace
