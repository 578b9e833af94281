// The monitor and the trace of the built quillon, headless: a small kernel
// with its .LOG listing in a scratch directory, the monitor's commands in
// the key script, its display read from standard error.
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "common/text.h"
#include "scratch.h"
#include "vm/host/monitor.h"

namespace {

const std::string quillon = IPS_BUILD_DIR "/vm/host/quillon";

// Code field addresses of the small kernel's words; each has a 6-byte
// header before it.
constexpr std::uint16_t lit = 0x0806, dup = 0x080E, plus = 0x0816, fetch = 0x081E, store = 0x0826,
                        jump = 0x082E, ret = 0x0836, twice = 0x0846, main_word = 0x0856, counter = 0x0900;

// MAIN: LIT #0900 @ TWICE LIT 1 + LIT #0900 ! JUMP MAIN+2, where TWICE is
// DUP + RET: the counter at #0900 runs 0, 1, 3, 7, ...
std::string small_kernel() {
  std::string k(counter + 2, '\0');
  auto cell = [&k](std::uint16_t a, std::uint16_t v) {
    k[a] = static_cast<char>(v & 0xFF);
    k[a + 1] = static_cast<char>(v >> 8);
  };
  cell(0x0400, main_word);
  const std::pair<std::uint16_t, std::uint16_t> codes[] = {{lit, 10}, {dup, 17},  {plus, 15}, {fetch, 5},
                                                           {store, 7}, {jump, 12}, {ret, 4},   {twice, 1},
                                                           {main_word, 1}};
  for (auto [cfa, code] : codes) {
    k[cfa - 6] = 3;  // a name length, so that the header is not all zeros
    cell(cfa, code);
  }
  const std::uint16_t twice_body[] = {dup, plus, ret};
  for (std::size_t i = 0; i < std::size(twice_body); ++i) cell(static_cast<std::uint16_t>(twice + 2 + 2 * i), twice_body[i]);
  const std::uint16_t main_body[] = {lit, counter, fetch, twice, lit, 1, plus, lit, counter, store, jump, main_word + 2};
  for (std::size_t i = 0; i < std::size(main_body); ++i)
    cell(static_cast<std::uint16_t>(main_word + 2 + 2 * i), main_body[i]);
  return k;
}

// brandle's listing of those bytes: the hex dump, then the symbol lines.
std::string listing_of(const std::string& bytes) {
  std::string log;
  char b[32];
  for (std::size_t a = 0; a < bytes.size(); ++a) {
    if (a % 16 == 0) std::snprintf(b, sizeof b, "\r\n#%04zX: ", a), log += b;
    std::snprintf(b, sizeof b, "#%02X ", static_cast<unsigned char>(bytes[a]));
    log += b;
  }
  log += "\r\n";
  const std::pair<std::uint16_t, const char*> names[] = {{lit, "LIT"},     {dup, "DUP"},   {plus, "+"},
                                                         {fetch, "@"},     {store, "!"},   {jump, "JUMP"},
                                                         {ret, "RET"},     {twice, "TWICE"}, {main_word, "MAIN"}};
  for (auto [cfa, name] : names) {
    std::snprintf(b, sizeof b, "#%04X  #%04X  [", cfa,
                  static_cast<unsigned>(static_cast<unsigned char>(bytes[cfa]) | bytes[cfa + 1] << 8));
    log += b + std::string(name) + "]\r\n";
  }
  return log;
}

struct Result {
  int exit_code;
  std::string err;
};

class TheMonitor : public Scratch {
 protected:
  void SetUp() override {
    Scratch::SetUp();
    write_file(dir / "small.bin", small_kernel());
    write_file(dir / "SMALL.Log", listing_of(small_kernel()));
  }
  // Runs the small kernel headless with the key script `keys`.
  Result run(const std::string& args, const std::string& keys) {
    write_file(dir / "keys.txt", keys);
    const std::string cmd = "cd '" + dir.string() + "' && timeout 60 '" + quillon +
                            "' /NOBIOS --headless --kernel small.bin --max-ticks 50 --keys keys.txt " + args +
                            " </dev/null >/dev/null 2>err.txt";
    const int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir / "err.txt")};
  }
};

// The lines of the display that follow the stop whose first line is `why`.
std::string stop_after(const std::string& err, const std::string& why, int nth = 1) {
  std::size_t at = 0;
  for (int i = 0; i < nth; ++i) {
    at = err.find("monitor: " + why + "\n", i == 0 ? 0 : at + 1);
    if (at == std::string::npos) return "(no stop \"" + why + "\" in:\n" + err + ")";
  }
  return err.substr(at, err.find("monitor>", at) - at);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(TheMonitor, ABreakpointStopsWhereTheWordIsEnteredWithItsStack) {
  Result r = run("--break TWICE", "c\nq\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string first = stop_after(r.err, "breakpoint on TWICE");
  EXPECT_TRUE(has(first, "  ip #085E in MAIN +8, next TWICE\n")) << first;
  EXPECT_TRUE(has(first, "  ps #FFF6 depth 1, top first: 0 (#0000)\n")) << first;
  EXPECT_TRUE(has(first, "  rs #04EE depth 1, innermost first:\n    #0402\n")) << first;  // the boot cell's return
  // The definition around ip, decompiled: literals, names, the branch.
  EXPECT_TRUE(has(first, "  : MAIN\n    #0858  LIT 2304\n    #085C  @\n  > #085E  TWICE\n    #0860  LIT 1\n")) << first;
  EXPECT_TRUE(has(first, "    #086C  JUMP -> #0858\n")) << first;
  // Continued, it stops at the next entry, after one more round of MAIN.
  const std::string second = stop_after(r.err, "breakpoint on TWICE", 2);
  EXPECT_TRUE(has(second, "  ps #FFF6 depth 1, top first: 1 (#0001)\n")) << second;
}

TEST_F(TheMonitor, StepIntoOverAndOutLandWhereExpected) {
  struct Case {
    std::string keys, stop, ip, rs;
  } cases[] = {
      {"i\nq\n", "stepped", "  ip #0848 in TWICE +2, next DUP\n", "  rs #04EC depth 2, innermost first:\n    #0860 in MAIN +10\n    #0402\n"},
      {"s\nq\n", "stepped", "  ip #0860 in MAIN +10, next LIT\n", "  rs #04EE depth 1"},
      {"i\ni\no\nq\n", "stepped out", "  ip #0860 in MAIN +10, next LIT\n", "  rs #04EE depth 1"},
      // A step over a word that is no colon definition is one step.
      {"i\ns\nq\n", "stepped", "  ip #084A in TWICE +4, next +\n", "  rs #04EC depth 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Result r = run("--break TWICE", c.keys);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The last stop is the one the commands asked for.
    const std::size_t last = r.err.rfind("monitor: " + c.stop + "\n");
    ASSERT_NE(last, std::string::npos) << r.err;
    const std::string shown = r.err.substr(last);
    EXPECT_TRUE(has(shown, c.ip)) << shown;
    EXPECT_TRUE(has(shown, c.rs)) << shown;
  }
}

TEST_F(TheMonitor, AWatchStopsAfterTheStepThatWritesTheCell) {
  Result r = run("--monitor", "w #0900\nc\nc\nq\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.err, "monitor: watching #0900 in MAIN +170\n")) << r.err;
  EXPECT_TRUE(has(r.err, "monitor: the watched cell #0900 in MAIN +170 was written: it held 0, now 1, in the step at #086A in MAIN +20\n"))
      << r.err;
  EXPECT_TRUE(has(r.err, "it held 1, now 3, in the step at #086A")) << r.err;
}

// Any write stops it, one of the value the cell held and one on a stack
// too: the cell that MAIN's LIT pushes to, @ replaces, and TWICE's + writes
// with the 0 it held (its DUP pushes below it and writes it not).
TEST_F(TheMonitor, AWatchStopsAtAWriteOfTheSameValueAndAtStackWrites) {
  Result r = run("--monitor", "w #FFF6\nc\nc\nc\nq\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.err, "it held 0, now 2304, in the step at #0858 in MAIN +2\n")) << r.err;
  EXPECT_TRUE(has(r.err, "it held 2304, now 0, in the step at #085C in MAIN +6\n")) << r.err;
  EXPECT_TRUE(has(r.err, "it held 0, now 0, in the step at #084A in TWICE +4\n")) << r.err;
}

// {Monitor} in the key script is the monitor key: it opens the monitor at a
// step boundary with no option given, and the script's next lines are its
// commands.
TEST_F(TheMonitor, TheScriptedMonitorKeyOpensItWithoutAnOption) {
  Result r = run("", "{Monitor}r\nq\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string stop = stop_after(r.err, "the monitor key");
  EXPECT_TRUE(has(stop, "  : MAIN\n")) << r.err;
  EXPECT_TRUE(has(r.err, "monitor> r\nmonitor: the monitor key\n")) << r.err;
  EXPECT_TRUE(has(r.err, "monitor> q\n")) << r.err;
}

TEST_F(TheMonitor, CommandsThatShowAndRefuse) {
  Result r = run("--monitor", "m #0900 4\nb NOWORD\nw here\nt\nx\nb #0816\nb\nd #0816\nb\nq\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.err, "monitor: opened before the first step\n  ip #0400, next MAIN\n")) << r.err;
  EXPECT_TRUE(has(r.err, "  #0900  00 00 00 00              ....\n")) << r.err;
  EXPECT_TRUE(has(r.err, "monitor: no word NOWORD in the listing: give a name of it or an address\n")) << r.err;
  EXPECT_TRUE(has(r.err, "monitor: w needs an address (1234, 0x4D2 or #04D2), not \"here\"\n")) << r.err;
  EXPECT_TRUE(has(r.err, "monitor: there is no trace file: start quillon with --trace FILE\n")) << r.err;
  EXPECT_TRUE(has(r.err, "monitor: unknown command \"x\": h lists the commands\n")) << r.err;
  EXPECT_TRUE(has(r.err, "monitor: breakpoint on +\nmonitor> b\nmonitor: breakpoints: +\n")) << r.err;
  EXPECT_TRUE(has(r.err, "monitor: no breakpoint on +\nmonitor> b\nmonitor: breakpoints: none\n")) << r.err;
}

TEST_F(TheMonitor, TheKeyScriptsEndClosesTheMonitorAndTheRunGoesOn) {
  Result r = run("--monitor --dump-image img.bin", "");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.err, "monitor: the key script has ended, so the monitor closes and the run goes on without it\n"));
  const std::string image = read_file(dir / "img.bin");
  ASSERT_EQ(image.size(), 0x10000u);
  EXPECT_NE(image[counter], 0) << "the kernel ran on";
}

TEST_F(TheMonitor, WithoutAMatchingListingWordsAreAddressesAndNameCodes) {
  std::string log = listing_of(small_kernel());
  log.replace(log.find("#0400: #56"), 10, "#0400: #57");
  struct Case {
    std::string listing;  // empty: none
    std::string why;
  } cases[] = {
      {log, "the listing SMALL.Log is not of the loaded kernel: its dump differs at #0400"},
      {"", "no .LOG listing beside the kernel image small.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove(dir / "SMALL.Log");
    if (!c.listing.empty()) write_file(dir / "SMALL.Log", c.listing);
    Result r = run("--monitor --break TWICE", "b #0846\nc\nq\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The name waits for a definition that never comes, and is named at the end.
    EXPECT_TRUE(has(r.err, "monitor: breakpoint on #0846[03 000000]\n  (no names: " + c.why +
                           "; words show as address[length name-code])\n"
                           "  (breakpoints waiting for their word's definition: TWICE)\n"
                           "  ip #085E, next #0846[03 000000]\n")) << r.err;
    EXPECT_TRUE(has(r.err, "quillon: --break TWICE: no word TWICE was defined in the run (" + c.why +
                           ", and the kernel registered no names with code 75)\n")) << r.err;
  }
}

// The small kernel that tells the monitor its stacks and names (code 75)
// and then defines a word: MAIN2 runs LIT record DEBUG-INFO, makes NEW the
// newest word (LIT #0A00 LIT #0437 !), then loops: LIT 1 TWICE LIT #0900 !
// NEW. Its record puts the parameter stack's empty value at #FFFA, its
// name table names TWICE, and NEW's name stands before its header, in the
// session's part of the dictionary from #0A00.
std::string kernel_with_debug_info() {
  std::string k = small_kernel();
  k.resize(0x0A10, '\0');
  auto cell = [&k](std::uint16_t a, std::uint16_t v) {
    k[a] = static_cast<char>(v & 0xFF);
    k[a + 1] = static_cast<char>(v >> 8);
  };
  // The name code of a name from the kernel's start state #CE57 #8D.
  auto header = [&](std::uint16_t h, const std::string& name, std::uint16_t link) {
    std::uint32_t s = 0x57u << 16 | 0xCE00u | 0x8Du;
    for (char c : name) s = name_code_step(s, static_cast<std::uint8_t>(c));
    k[h] = static_cast<char>(name.size());
    k[h + 1] = static_cast<char>(s >> 16), k[h + 2] = static_cast<char>(s >> 8), k[h + 3] = static_cast<char>(s);
    cell(static_cast<std::uint16_t>(h + 4), link);
  };
  constexpr std::uint16_t debug_info = 0x08A6, main2 = 0x08B6, record = 0x0980, table = 0x09B0, new_word = 0x0A06;
  header(twice - 6, "TWICE", 0);
  header(main2 - 6, "MAIN2", twice - 6);
  cell(0x0437, main2 - 6);
  cell(debug_info, 75);
  cell(0x0400, main2);
  cell(main2, 1);
  const std::uint16_t body[] = {lit, record, debug_info, lit, new_word - 6, lit, 0x0437, store,
                                lit, 1, twice, lit, counter, store, new_word, jump, main2 + 2 + 16};
  for (std::size_t i = 0; i < std::size(body); ++i) cell(static_cast<std::uint16_t>(main2 + 2 + 2 * i), body[i]);
  const std::uint16_t fields[] = {1, 0xFFFA, 0xFF00, 0x04F0, 0x0440, 0x09A0, 0, 0x09A2, 0xCE57, 0x008D};
  for (std::size_t i = 0; i < std::size(fields); ++i) cell(static_cast<std::uint16_t>(record + 2 * i), fields[i]);
  cell(0x09A0, table);
  cell(0x09A2, new_word - 6);
  k.replace(table + 2, 7, std::string("\x05TWICE\0", 7));
  k.replace(new_word - 9, 3, "NEW");
  header(new_word - 6, "NEW", main2 - 6);
  cell(new_word, 1);
  cell(new_word + 2, ret);
  return k;
}

TEST_F(TheMonitor, TheKernelsRecordGivesStacksAndNamesAndABreakWaitsForItsWord) {
  write_file(dir / "debug.bin", kernel_with_debug_info());
  write_file(dir / "keys.txt", "c\nc\nc\nq\n");
  const std::string cmd = "cd '" + dir.string() + "' && timeout 60 '" + quillon +
                          "' /NOBIOS --headless --kernel debug.bin --max-ticks 50 --keys keys.txt --monitor --break NEW "
                          "--break TWICE </dev/null >/dev/null 2>err.txt";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string err = read_file(dir / "err.txt");
  // Before the kernel has told anything, both wait.
  EXPECT_TRUE(has(stop_after(err, "opened before the first step"),
                  "  (breakpoints waiting for their word's definition: NEW TWICE)\n")) << err;
  // TWICE by the name table; its stack counted from #FFFA; ip in MAIN2,
  // which the table does not name, by its header.
  const std::string first = stop_after(err, "breakpoint on TWICE");
  EXPECT_TRUE(has(first, "  ps #FFF6 depth 2, top first: 1 (#0001) 0 (#0000)\n")) << err;
  EXPECT_TRUE(has(first, "  ip #08CC in #08B6[05 ")) << err;
  EXPECT_TRUE(has(first, "] +22, next TWICE\n")) << err;
  // NEW once defined, by the name before its header.
  const std::string second = stop_after(err, "breakpoint on NEW");
  EXPECT_TRUE(has(second, "next NEW\n")) << err;
  EXPECT_FALSE(has(second, "waiting")) << err;
  EXPECT_FALSE(has(err, "no word NEW was defined")) << err;
}

TEST_F(TheMonitor, TheTraceOfAKnownProgram) {
  Result r = run("--trace trace.txt --trace-only TWICE --max-ticks 1", "");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string trace = read_file(dir / "trace.txt");
  // ip, the word, the depth and the top cells (the top last), for each
  // word run inside TWICE, its entry included.
  const std::string first_rounds =
      "#085E TWICE 1: 0\n#0848 DUP 1: 0\n#084A + 2: 0 0\n#084C RET 1: 0\n"
      "#085E TWICE 1: 1\n#0848 DUP 1: 1\n#084A + 2: 1 1\n#084C RET 1: 2\n";
  EXPECT_EQ(trace.substr(0, first_rounds.size()), first_rounds) << trace.substr(0, 400);
  // The whole trace: every step of MAIN's round too.
  r = run("--trace all.txt --max-ticks 1", "");
  const std::string all = read_file(dir / "all.txt");
  const std::string first_steps = "#0400 MAIN 0:\n#0858 LIT 0:\n#085C @ 1: 2304\n#085E TWICE 1: 0\n#0848 DUP 1: 0\n";
  EXPECT_EQ(all.substr(0, first_steps.size()), first_steps) << all.substr(0, 400);
}

TEST_F(TheMonitor, BadOptionsAndFilesSayWhatIsWrong) {
  struct Case {
    std::string args, message;
    int exit_code;
  } cases[] = {
      {"--trace-only TWICE", "quillon: --trace-only TWICE needs --trace FILE, the file the lines go to\n", 2},
      {"--trace nodir/trace.txt", "quillon: cannot write the trace file nodir/trace.txt: No such file or directory\n", 2},
      {"--break", "quillon: --break needs a value\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Result r = run(c.args, "");
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_TRUE(has(r.err, c.message)) << r.err;
  }
}

}  // namespace

TEST(MonitorListing, TheDumpAndTheSymbolLinesAreRead) {
  std::map<Addr, std::uint8_t> dump;
  WordNames names;
  parse_listing("\r\n#0000: #0C #00 #FF \r\n#0010: #01 \r\n#0806  #000A  [2bliteral]\r\n\r\n#0806  #000A  [2bliteral]\r\n"
                "#0808  LIT\r\n#0808  #0003\r\n",
                dump, names);
  EXPECT_EQ(dump, (std::map<Addr, std::uint8_t>{{0, 0x0C}, {1, 0}, {2, 0xFF}, {0x10, 1}}));
  EXPECT_EQ(names, (WordNames{{0x0806, "2bliteral"}}));
}
