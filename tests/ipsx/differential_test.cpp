// The IPS-X kernel compiles each source inside headless quillon (NOBIOS, so
// the tick bound counts memory accesses and does not depend on the load of
// the machine); brandle compiles the same file. Both must write the same
// K.BIN and K.LOG, or both must write none, with brandle's message in the
// kernel's output rows.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

#include "ipsx/run.h"
#include "support/ips_screen.h"

namespace {

using namespace ipsx_test;

// Both compile functions change into a scratch directory before they start a program, so this path
// must also hold from there.
const std::string brandle = IPS_BUILD_DIR "/xcomp/brandle";

// What one compile left behind, in one form for both compilers so that expect_same can compare
// them. bin and log stay empty unless wrote is true, and line is filled by brandle_compile only.
struct Outcome {
  bool wrote = false;
  std::string bin;
  std::string log;
  std::string text;  // brandle's message, or the kernel's output rows
  std::string line;  // the source line brandle names for its message
};

// Gives a compile a directory of its own, so outputs of one run cannot be mistaken for those of
// another. Members are initialised in the order of declaration, so made has to stand before dir,
// which copies its path.
struct Scratch {
  support::TempDir made{"ipsx-test"};
  fs::path dir = made.path;
};

// Builds a directory with the source, the kernel image and the compiler's own source, then has the
// emulator type the XCOMPILE command from keys.txt. The result is read from the files written
// there and from the screen in the memory dump, since a refused source shows up only in those.
Outcome kernel_compile(const std::string& source, int ticks) {
  Scratch s;
  write_file(s.dir / "K.IPS", source);
  // Copies keep the run away from the build's own files. copy_file throws when a file is not
  // built, which fails the test before the emulator starts.
  fs::copy_file(run_dir / "IPSX.BIN", s.dir / "IPSX.BIN");
  fs::copy_file(run_dir / "XCOMP.IPS", s.dir / "XCOMP.IPS");
  write_file(s.dir / "QUILLON.CFG", "IPSX-KERNAL-BIN=IPSX.BIN\r\n");
  write_file(s.dir / "keys.txt", "{wait:3}S\" K.IPS \" XCOMPILE\n");
  // Single quotes let the paths contain blanks, though not a single quote. For 1200 ticks
  // run_bound gives either "--until-idle --max-ticks 24000" or "--max-ticks 1200", depending on
  // what this emulator offers. With standard input from /dev/null the run cannot wait for a
  // terminal.
  const std::string cmd = "cd '" + s.dir.string() + "' && '" + quillon +
                          "' /X /NOBIOS --headless --keys keys.txt " + run_bound(ticks) +
                          " --dump-image image.bin </dev/null >quillon.log 2>&1";
  const int status = std::system(cmd.c_str());
  // A refused source still has to end in exit code 0, as the refusal is the kernel's matter and
  // not the emulator's. Running into the bound of an --until-idle run gives 124 and fails here.
  // The check is an EXPECT because ASSERT macros need a function that returns void.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(s.dir / "quillon.log");
  Outcome o;
  o.wrote = fs::exists(s.dir / "K.BIN");
  if (o.wrote) o.bin = read_file(s.dir / "K.BIN");
  // K.BIN alone decides wrote, and this ties K.LOG to it: both files or neither.
  EXPECT_EQ(fs::exists(s.dir / "K.LOG"), o.wrote);
  if (o.wrote) o.log = read_file(s.dir / "K.LOG");
  o.text = support::Screen{read_file(s.dir / "image.bin")}.output_text();
  // The temporary names must be gone after a failed compile as well as after a good one, so these
  // checks do not depend on wrote.
  EXPECT_FALSE(fs::exists(s.dir / "K.BIN.tmp"));
  EXPECT_FALSE(fs::exists(s.dir / "K.LOG.tmp"));
  return o;
}

// Runs brandle on the same text under the same name, K.IPS, which the parsing of its standard
// error below relies on. The two output streams go to separate files because the message is taken
// from one and its line number from the other.
Outcome brandle_compile(const std::string& source) {
  Scratch s;
  write_file(s.dir / "K.IPS", source);
  const std::string cmd =
      "cd '" + s.dir.string() + "' && '" + brandle + "' K.IPS </dev/null >out.txt 2>err.txt";
  const int status = std::system(cmd.c_str());
  Outcome o;
  o.wrote = fs::exists(s.dir / "K.BIN");
  if (o.wrote) o.bin = read_file(s.dir / "K.BIN");
  if (o.wrote) o.log = read_file(s.dir / "K.LOG");
  // The exit code must agree with the files: 0 with an image, 1 without. A brandle ended by a
  // signal counts as -1, which matches neither, so a crash cannot pass for a refused source.
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, o.wrote ? 0 : 1);
  // The message is the line before brandle's closing prompt.
  std::istringstream out(read_file(s.dir / "out.txt"));
  // previous trails line by one, so at the prompt it holds the message. If the prompt does not
  // come, text stays empty, and expect_same fails on that for a refused source.
  std::string line, previous;
  while (std::getline(out, line)) {
    if (line == "Press <Enter> to Finish...") o.text = previous;
    previous = line;
  }
  // "K.IPS:LINE: source text" on standard error places the message.
  std::istringstream err(read_file(s.dir / "err.txt"));
  // The number starts at index 6, behind "K.IPS:", and runs to the next colon. For "K.IPS:12: FOO"
  // that colon is at index 8, so two characters are taken and line becomes "12". If several lines
  // match, the last one counts.
  while (std::getline(err, line))
    if (line.rfind("K.IPS:", 0) == 0) o.line = line.substr(6, line.find(':', 6) - 6);
  // brandle places the value left behind; the kernel's end check names no line.
  if (o.text == "Items Left on Stack.") o.line.clear();
  return o;
}

// Describes the first differing byte, for failure messages only. Where one string is the beginning
// of the other the loop finds nothing, and the lengths tell them apart.
std::string hex_diff(const std::string& a, const std::string& b) {
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (a[i] != b[i]) {
      char buf[96];
      // The mask undoes sign extension: where char is signed, the byte 8E would otherwise print as
      // FFFFFF8E.
      std::snprintf(buf, sizeof buf, "first difference at #%04zX: kernel #%02X, brandle #%02X", i,
                    a[i] & 0xFF, b[i] & 0xFF);
      return buf;
    }
  return "lengths " + std::to_string(a.size()) + " (kernel) and " + std::to_string(b.size()) + " (brandle)";
}

// Both compile to the same image, or both fail with brandle's message.
void expect_same(const std::string& source, int ticks = 1200) {
  const Outcome k = kernel_compile(source, ticks);
  const Outcome b = brandle_compile(source);
  // The assertion leaves the function when only one side wrote an image, as there is then no pair
  // of files or messages to compare.
  ASSERT_EQ(k.wrote, b.wrote) << "brandle: " << b.text << "\nkernel: " << k.text;
  if (b.wrote) {
    EXPECT_EQ(k.bin, b.bin) << hex_diff(k.bin, b.bin);
    EXPECT_EQ(k.log, b.log) << "the listings differ: " << hex_diff(k.log, b.log);
  } else {
    // An empty text would be found in whatever the kernel shows, so without this check the search
    // below would pass for nothing.
    ASSERT_FALSE(b.text.empty());
    const std::string shown = b.line.empty() ? b.text : "line " + b.line + ": " + b.text;
    EXPECT_NE(k.text.find(shown), std::string::npos) << "brandle: " << shown << "\nkernel: " << k.text;
    // Where brandle gives no line, the kernel must not name one either.
    if (b.line.empty()) {
      EXPECT_EQ(k.text.find("line "), std::string::npos) << k.text;
    }
  }
}

// A $CCODES field at image address 0 with colon, variable and constant code
// words 1, 3 and 2 and the two literal words.
const std::string prelude =
    "10 FELD $CCODES 1 8 ! 3 10 ! 2 12 ! 5 RCODE 2bliteral 6 RCODE 1bliteral "
    "' 2bliteral 14 ! ' 1bliteral 16 ! 4 RCODE RET 7 RCODE DROP\n";

// One source for the table below. Its name also becomes the test's name, through test_name.
struct Case {
  const char* name;
  std::string source;
  int ticks = 1200;  // a bound that the case stays well within
};

// A case states no expected result: it passes when both compilers agree, whether they accept or
// refuse the source. Names must stay distinct after test_name has replaced their punctuation, as
// GoogleTest wants unique names. The entries use prelude while they are constructed, so it has to
// be defined above them.
const Case cases[] = {
    {"empty", ""},
    {"blanks only", "  \n\t \r\n "},
    {"prelude", prelude},
    {"numbers in execute mode", prelude + "1 2 + 7 - #FFFF -32768 32767 007 -0 #00 + + + + + + HIER ! "},
    {"numbers compiled", prelude + ": N 0 255 256 -1 #FFFF 32767 -32768 300 RET A> "},
    {"not numbers are unknown", prelude + "#ffff "},
    {"plus sign is no number", prelude + "+5 "},
    {"too large decimal", prelude + "32768 "},
    {"too small decimal", prelude + "-32769 "},
    {"too large hex", prelude + "#10000 "},
    {"lone hash", prelude + "# "},
    {"minus hash", prelude + "-#10 "},
    {"twenty digits", prelude + "00000000000000000007 DEL "},
    {"twenty digit number", prelude + "00000000000000000007 HIER ! "},
    {"constant variable field", prelude + "7 KON SEVEN 9 VAR NINE 5 FELD FIVE SEVEN NINE FIVE + + HIER ! "},
    {"words compiled", prelude + "3 KON C : W C RET A> : V W W C RET A> "},
    {"flags", prelude + ": A RET A> :HPRI B RET A> :PRIOR C RET A> :INT D RET A> #20 PRIMODIFY "},
    {"primodify first", "#40 PRIMODIFY "},
    {"rcode", prelude + "#1234 RCODE P1 #00FF RCODE P2 "},
    {"here and link", prelude + "HIER @LINK H2INC HIER VERT - , , 5 $DEP 6 $DEP "},
    {"set here", prelude + "#0200 !$H 1 , HIER #0100 !$H 2 , !$H 3 , "},
    {"store and fetch", prelude + "#1234 #100 ! #100 @ #102 ! #100 @B #104 !B #56 #105 !B #105 @B , "},
    {"incr", prelude + "#00FF #100 ! #100 INCR #FFFF #102 ! #102 INCR HIER #110 !$H , "},
    {"store field", prelude + "1 2 3 #0300 3 !FK 9 #0310 0 !FK #0320 !$H "},
    {"move", prelude + "#41 #100 !B #100 #101 4 L>>> #100 #200 0 L>>> #0210 !$H "},
    {"move overlapping down", prelude + "1 #100 ! 2 #102 ! #101 #100 3 L>>> #0200 !$H "},
    {"vert dup plus minus", prelude + "1 2 VERT - DUP + 5 3 - + HIER ! "},
    {"tick execute mode", prelude + ": W RET A> ' W ' RET + HIER ! "},
    {"tick compile mode", prelude + ": W RET A> : X ' W ' RET ' 1bliteral RET A> "},
    {"tick unknown", prelude + "' NOTHERE "},
    {"tick at end", prelude + "' "},
    {"tick header at zero", "5 RCODE Z ' Z "},
    {"string store", prelude + "\" HELLO WORLD \" #0100 !T #0120 !$H "},
    {"string without blank before quote", prelude + "\" HELLO\" #0100 !T #0120 !$H "},
    {"string empty", prelude + "\" \" #0100 !T \"  \" #0110 !T #0120 !$H "},
    {"string with comment signs", prelude + "\" ( not a comment ) \" #0100 !T #0140 !$H "},
    {"string echo", prelude + "\" SHOWN \" ECHO ECHO \" \" ECHO "},
    {"string unterminated", prelude + "\" NO END "},
    {"string replaced", prelude + "\" FIRST \" \" SECOND \" #100 !T #0120 !$H "},
    {"string long", prelude + "\" " + std::string(300, 'Q') + " \" #100 !T #0300 !$H "},
    {"echo on and off", prelude + "ECHO-ON 1 2 + ECHO-OFF HIER ! "},
    {"comments", prelude + "( a comment ) 1 ( another\n over lines ) HIER ! ( x) still ) 2 HIER 2 + ! "},
    {"comment glued is a word", prelude + "(x) "},
    {"comment never closed", prelude + "1 HIER ! ( runs to the end"},
    {"empty comment", prelude + "( ) 5 HIER ! "},
    {"comment closing glued", prelude + "( a b) c ) 7 HIER ! "},
    {"macros", prelude + ":MACRO TWO 2 ;MACRO :MACRO FOUR TWO TWO + ;MACRO FOUR HIER ! : M FOUR TWO RET A> "},
    {"macro compile and execute", prelude + ":MACRO H2 HIER 2 + ;MACRO H2 HIER ! : X RET A> H2 HIER ! "},
    {"macro with colon at end", prelude + ":MACRO DEF : ;MACRO DEF FOO RET A> DEF BAR FOO RET A> "},
    {"macro named like a number", prelude + ":MACRO 12 3 ;MACRO 12 HIER ! "},
    {"macro body with comment", prelude + ":MACRO M 1 ( one ) 2 ;MACRO M + HIER ! "},
    {"macro body with string", prelude + ":MACRO S \" RET DROP \" ;MACRO S #100 !T #0120 !$H "},
    {"macro body string unknown word", prelude + ":MACRO S \" HELLO \" ;MACRO "},
    {"macro name is keyword", prelude + ":MACRO DUP 1 ;MACRO "},
    {"macro name is macro", prelude + ":MACRO A 1 ;MACRO :MACRO A 2 ;MACRO "},
    {"macro name is word", prelude + ":MACRO RET 1 ;MACRO "},
    {"macro no name", prelude + ":MACRO"},
    {"macro name is end", prelude + ":MACRO ;MACRO "},
    {"macro not completed", prelude + ":MACRO M 1 2 "},
    {"macro body unknown", prelude + ":MACRO M 1 LATER ;MACRO "},
    {"macro end outside", prelude + ";MACRO "},
    {"macro then word of its name", prelude + ":MACRO M 1 ;MACRO : M RET A> "},
    {"macro name too long", prelude + ":MACRO " + std::string(64, 'M') + " 1 ;MACRO "},
    {"macro name of 63", prelude + ":MACRO " + std::string(63, 'M') + " 1 ;MACRO " + std::string(63, 'M') + " DEL "},
    {"macro body of 255", prelude + ":MACRO M " + [] {
       std::string s;
       for (int i = 0; i < 70; ++i) s += "1 ";
       return s;
     }() + ";MACRO M "},
    {"macro in macro comment", prelude + ":MACRO ( 1 ;MACRO "},
    {"macro expands nested", prelude + ":MACRO A 1 ;MACRO :MACRO B A A ;MACRO :MACRO C B B ;MACRO C + + + HIER ! "},
    {"duplicate word", prelude + ": W RET A> : W RET A> "},
    {"duplicate keyword", prelude + ": DUP RET A> "},
    {"lower case is no keyword", prelude + ": dup RET A> : Dup dup RET A> "},
    {"name of 63", prelude + ": " + std::string(63, 'N') + " RET A> "},
    {"name of 64", prelude + ": " + std::string(64, 'N') + " RET A> "},
    {"name is number", prelude + "5 KON 12 ' 12 HIER ! 12 HIER 2 + ! "},
    {"no name", prelude + ":"},
    {"no name for kon", prelude + "5 KON"},
    {"calls outside compile mode", prelude + ": W RET A> W "},
    {"unknown word", prelude + "FOO "},
    {"items left", prelude + "1 "},
    {"underflow", prelude + "DEL + "},
    {"underflow in kon", "KON X "},
    {"rcode underflow", "RCODE X "},
    {"overflow", prelude + [] {
       // 512 values with nothing to take them off, one more than the next case puts on the stack.
       // The two cases together test both sides of the stack's limit.
       std::string s;
       for (int i = 0; i < 512; ++i) s += "1 ";
       return s;
     }()},
    {"511 cells", prelude + [] {
       std::string s;
       for (int i = 0; i < 511; ++i) s += "1 ";
       // 510 additions turn the 511 ones into the single value 511, which HIER ! then stores. The
       // stack ends empty, so the check for items left does not hide the result of the depth test.
       for (int i = 0; i < 510; ++i) s += "+ ";
       return s + "HIER ! ";
     }()},
    {"dup at full stack", prelude + [] {
       // Reaches the 512th cell by DUP instead of by a number, so the limit is tested for a word
       // that pushes as well.
       std::string s;
       for (int i = 0; i < 511; ++i) s += "1 ";
       return s + "DUP ";
     }()},
    {"write outside", prelude + "1 #4000 ! "},
    {"write word at last byte", prelude + "#1234 #3FFF ! "},
    {"deposit outside", prelude + "#3FFF !$H 1 , 2 , "},
    {"read outside", prelude + "#4000 @ "},
    {"read byte outside", prelude + "#FFFF @B "},
    {"header outside", prelude + "#3FFC !$H : W "},
    {"end outside", prelude + "#4000 !$H "},
    {"end at last byte", prelude + "#3FFF !$H ", 12000},
    {"feld beyond", prelude + "#3000 FELD BIG #2000 FELD BIGGER "},
    {"ccodes before defined", "#0100 8 ! : W A> "},
    {"ccodes by feld", "2 10 ! 10 FELD $CCODES 3 KON THREE THREE HIER ! "},
    {"ccodes at the end of the image", "#3FF4 !$H 10 FELD $CCODES 5 KON X "},
    {"control characters split words", prelude + "1\x01" "2\x8E" "+ HIER ! "},
    {"last word without line end", prelude + "5 HIER !"},
    {"primodify underflow", "PRIMODIFY "},
    {"long unknown token", prelude + std::string(300, 'Z') + " "},
    {"long number token", prelude + std::string(300, '0') + "7 HIER ! "},
    {"long tick token", prelude + "' " + std::string(300, 'T') + " "},
    {"comment as a name", prelude + ": ( a comment ) RET A> "},
    {"comment as a macro name", prelude + ":MACRO ( a comment ) 1 ;MACRO "},
    {"macro of only a comment", prelude + ":MACRO M ( nothing ) ;MACRO M M 5 HIER ! "},
    {"carriage returns end lines", prelude + "1\r2\r+\rHIER\r!\rFOO\r"},
    {"string in macro body", prelude + ":MACRO Q \" ;MACRO Q 1 2 \" #100 !T #120 !$H "},
    {"tab and form feed", prelude + "1\t2\f+\vHIER ! "},
    {"store field underflow", prelude + "1 #100 3 !FK "},
};

// GoogleTest finds this by the namespace of Case and uses it to show a parameter. Without it a
// failure would print the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Sources : public ::testing::TestWithParam<Case> {};

TEST_P(Sources, CompileAsBrandleDoes) { expect_same(GetParam().source, GetParam().ticks); }

// GoogleTest takes only letters, digits and underscores in these names, so "remote/REMOTE.IPS"
// becomes "remote_REMOTE_IPS". The cast matters because isalnum is undefined for negative char
// values.
std::string test_name(const std::string& s) {
  std::string n;
  for (char ch : s) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(IpsX, Sources, ::testing::ValuesIn(cases),
                         [](const auto& test) { return test_name(test.param.name); });

// The kernel sources of the project, the IPS-X kernel's own included.
class KernelSources : public ::testing::TestWithParam<const char*> {};

// Compiles a real source under the name K.IPS, whatever its own name and directory, so the outputs
// are found as for the small cases.
TEST_P(KernelSources, CompileToBrandlesImage) {
  const fs::path source = run_dir / GetParam();
  // A source that is not built skips its test instead of failing it.
  if (!fs::exists(source)) GTEST_SKIP() << source << " is not built";
  // These sources are far longer than the table's, hence the larger bound: 20000 ticks, or 400000
  // as the limit of an --until-idle run.
  expect_same(read_file(source), 20000);
}

INSTANTIATE_TEST_SUITE_P(IpsX, KernelSources, ::testing::Values("DESKTOP.IPS", "IPSX.IPS", "remote/REMOTE.IPS",
                                                                 "operator/OPERATOR.IPS"),
                         [](const auto& test) { return test_name(test.param); });

// Random sources: words of every kind in random order, some defined first.
std::string random_source(unsigned seed) {
  // The seed settles the engine's numbers, but how uniform_int_distribution maps them is left to
  // the standard library. The same seed can therefore give another source with another library.
  std::mt19937 rng(seed);
  const std::vector<std::string> vocabulary = {
      "1",  "2",   "#10", "-3",  "255", "256", "HIER", "@LINK", "DUP", "VERT", "+",    "-",  ",",   "$DEP",
      "A>", "<A",  "W1",  "W2",  "K1",  "V1",  "M1",   "M2",    "@",   "!",    "@B",   "!B", "(",   ")",
      "\"", "!T",  "ECHO", "'",  ":",   "KON", "VAR",  "FELD",  "RET", "H2INC", "INCR", "!FK", "L>>>",
      ":MACRO", ";MACRO", "#100", "#3FFE", "PRIMODIFY", "RCODE", "0", "X", "Y", "-1"};
  // Defines W1, W2, K1, V1, M1 and M2 ahead of the random part, so these vocabulary words are
  // known from the start. X and Y are left undefined, which lets them serve as new names or as
  // unknown words.
  std::string s = prelude + ": W1 RET A> : W2 W1 RET A> 4 KON K1 #0200 VAR V1 :MACRO M1 1 + ;MACRO "
                            ":MACRO M2 DUP M1 ;MACRO ";
  // The bounds are inclusive, hence the minus one.
  std::uniform_int_distribution<std::size_t> pick(0, vocabulary.size() - 1);
  // Gives 5 to 44 words.
  const int n = 5 + static_cast<int>(rng() % 40);
  // About one separator in seven is a line end, so errors fall on different lines and the line
  // numbers are compared too.
  for (int i = 0; i < n; ++i) s += vocabulary[pick(rng)] + (rng() % 7 == 0 ? "\n" : " ");
  return s;
}

class RandomSources : public ::testing::TestWithParam<unsigned> {};

TEST_P(RandomSources, CompileAsBrandleDoes) {
  const std::string source = random_source(GetParam());
  // Adds the whole source to a failure, as the test's name holds only an index: RandomSources test
  // 0 is seed 1.
  SCOPED_TRACE(source);
  expect_same(source);
}

// The end of Range is exclusive, so the seeds are 1 to 60.
INSTANTIATE_TEST_SUITE_P(IpsX, RandomSources, ::testing::Range(1u, 61u));

// Random programs that mostly compile: definitions, data, macros and deposits
// in random order, each statement leaving the compile-time stack as it was.
std::string random_program(unsigned seed) {
  std::mt19937 rng(seed);
  // Gives 0 to n - 1. n must be above zero, since it is the divisor.
  auto any = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::vector<std::string> numbers = {"0", "1", "7", "255", "256", "-1", "#7FFF", "-32768", "#00FF", "300"};
  // Names that later statements may use. They start with words from prelude, and a name is added
  // only after the text of its definition is complete, so a body refers to earlier names alone.
  std::vector<std::string> words = {"RET", "DROP", "1bliteral"}, data, macros;
  auto number = [&] { return numbers[static_cast<std::size_t>(any(static_cast<int>(numbers.size())))]; };
  // The list must not be empty, or any would divide by zero. body_word therefore tests data and
  // macros first, while words has entries from the start.
  auto pick = [&](const std::vector<std::string>& v) { return v[static_cast<std::size_t>(any(static_cast<int>(v.size())))]; };
  // One element of a colon definition: a number, a data name, a macro, a ticked word, or in two of
  // six draws a plain word. While no data or macro exists yet, a number or a word stands in.
  auto body_word = [&]() -> std::string {
    switch (any(6)) {
      case 0: return number();
      case 1: return data.empty() ? number() : pick(data);
      case 2: return macros.empty() ? pick(words) : pick(macros);
      case 3: return "' " + pick(words);
      default: return pick(words);
    }
  };
  std::string s = prelude;
  // Gives 10 to 39 statements.
  const int n = 10 + any(30);
  for (int i = 0; i < n; ++i) {
    // The statement's index goes into the names, so no two definitions share one.
    const std::string id = std::to_string(i);
    switch (any(10)) {
      case 0: case 1: case 2: {
        static const char* colons[] = {":", ":HPRI", ":PRIOR", ":INT"};
        s += std::string(colons[any(4)]) + " W" + id;
        // any(8) is drawn once, for 0 to 7 elements, so empty bodies occur too.
        for (int k = any(8); k > 0; --k) s += " " + body_word();
        s += " RET A>\n";
        words.push_back("W" + id);
        break;
      }
      case 3: s += number() + " KON K" + id + "\n"; data.push_back("K" + id); break;
      case 4: s += number() + " VAR V" + id + "\n"; data.push_back("V" + id); break;
      case 5: s += std::to_string(any(5)) + " FELD F" + id + "\n"; data.push_back("F" + id); break;
      case 6: {
        s += ":MACRO M" + id;
        // The text takes 1 to 4 words or numbers but no macro names, so these macros do not nest.
        // They are used only by body_word, inside colon definitions, where a word's name is
        // compiled; outside compile mode it would be an error.
        for (int k = 1 + any(4); k > 0; --k) s += " " + (any(2) ? pick(words) : number());
        s += " ;MACRO\n";
        macros.push_back("M" + id);
        break;
      }
      // Moves here on by only 4 to 7 bytes. With id 12 the text "T12 TEXT" has eight characters,
      // so what is deposited next can write over its end, and both compilers must do so alike.
      case 7: s += "\" T" + id + " TEXT \" HIER !T HIER " + std::to_string(4 + any(4)) + " + !$H\n"; break;
      // Each value put on the stack is taken off again in the same statement, the address from the
      // tick by HIER ! included.
      case 8: s += number() + " , " + number() + " $DEP ' " + pick(words) + " HIER ! H2INC\n"; break;
      // any(3) is zero in one of three draws, and only then is the part with ECHO-ON added. There
      // 1 DUP + leaves the 2 that HIER ! stores, so the stack is level again.
      default: s += "( note " + id + " ) #40 PRIMODIFY " + (any(3) ? "" : "ECHO-ON 1 DUP + HIER ! H2INC ECHO-OFF") + "\n"; break;
    }
  }
  return s;
}

class RandomPrograms : public ::testing::TestWithParam<unsigned> {};

TEST_P(RandomPrograms, CompileAsBrandleDoes) {
  const std::string source = random_program(GetParam());
  SCOPED_TRACE(source);
  expect_same(source);
}

// Seeds 1 to 40, as the end is exclusive.
INSTANTIATE_TEST_SUITE_P(IpsX, RandomPrograms, ::testing::Range(1u, 41u));

}  // namespace
