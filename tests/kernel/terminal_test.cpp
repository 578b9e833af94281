// The built quillon in a real terminal: tmux runs it at 80 x 25 as the
// window's program, in the run directory that ./run.sh uses or in one of
// the test's own, send-keys types, capture-pane reads the window.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/ips_screen.h"
#include "support/tmux.h"

namespace {


const std::string quillon = IPS_BUILD_DIR "/vm/host/quillon";
const std::string run_dir = IPS_BUILD_DIR "/run";
const std::string banner = "IPS desktop kernel 1.0 for quillon";

class Terminal : public ::testing::Test {
 protected:
  support::TempDir scratch{"kernel-tmux"};
  std::string work = run_dir;  // where quillon runs
  std::optional<support::Tmux> tmux;
  int runs = 0;

  void SetUp() override {
    if (!support::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_FALSE(scratch.path.empty()) << "no temporary directory";
  }

  // quillon with `arguments` (for the shell) in `work`; after it the window
  // shows its exit status as quillon-ended-N. Each run gets a tmux server
  // of its own.
  void launch(const std::string& arguments = "") {
    tmux.reset();
    support::TmuxWindow w;
    w.columns = 80;
    w.rows = 25;
    w.command = "cd " + support::quoted(work) + " && " + support::quoted(quillon) + " " + arguments +
                "; echo quillon-ended-$?; sleep 30";
    w.socket = "run-" + std::to_string(++runs);
    tmux.emplace(scratch.path, w);
  }
  void start(const std::string& arguments = "") {
    launch(arguments);
    ASSERT_TRUE(shows(banner)) << pane();
  }
  void end() { tmux.reset(); }

  void keys(const std::string& args) { tmux->keys(args); }
  std::string pane() { return tmux ? tmux->screen() : "no terminal"; }
  // Waits up to ten seconds for the pane to show the text.
  bool shows(const std::string& text) { return tmux && tmux->wait_for(text); }
  // Alt-X, and once more if it has not ended: on a loaded machine tmux has
  // been seen to lose a key.
  bool leave(const std::string& ended = "quillon-ended-0") {
    keys("M-x");
    if (!shows(ended)) keys("M-x");
    return shows(ended);
  }
};

TEST_F(Terminal, BannerThenThreeFourPlusThenAltX) {
  start();
  keys("'3 4 +' Enter");
  // Row 7 of the IPS screen is row 12 of the terminal: "1:" at its left, 7 at its right.
  bool seen = false;
  for (int i = 0; i < 100 && !seen; ++i) {
    std::istringstream lines(pane());
    std::string line;
    for (int row = 0; row < 12 && std::getline(lines, line); ++row) {
    }
    seen = line.find("1:") != std::string::npos && line.find("1:") < line.rfind('7');
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(seen) << pane();
  ASSERT_TRUE(leave()) << pane();
  EXPECT_EQ(pane().find("IPS desktop kernel"), std::string::npos) << "the window is gone after Alt-X";
}

// A host command gets the real terminal: the window makes way while it runs;
// afterwards quillon says how it ended and waits for a key, which is its
// own, before the window comes back, drawn whole. Keys typed while the
// command ran do not end the wait; they are typed for the kernel after it.
TEST_F(Terminal, HostCommandOutputStaysUntilAKey) {
  start();
  // The command's output, OUT-42, is not in the text typed for it.
  keys("\"S\\\" printf 'OUT%s' -42; sleep 1 \\\" OSCLI\" Enter");
  ASSERT_TRUE(shows("OUT-42")) << pane();
  EXPECT_EQ(pane().find("Corwent"), std::string::npos) << "the window is put away while the command runs\n" << pane();
  keys("'7 .'");
  ASSERT_TRUE(shows("[quillon: the command ended with exit status 0]\nPress a key to return to quillon.")) << pane();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_NE(pane().find("OUT-42"), std::string::npos) << "the output is still there\n" << pane();
  EXPECT_EQ(pane().find("Corwent"), std::string::npos) << "keys typed during the command do not end the wait\n" << pane();
  keys("q");
  ASSERT_TRUE(shows("Corwent K-4410 IPS Computer")) << pane();
  EXPECT_TRUE(shows("IPS desktop kernel 1.0 for quillon")) << "the whole window is drawn again\n" << pane();
  EXPECT_EQ(pane().find("OUT-42"), std::string::npos) << pane();
  // The key was quillon's: the line runs as typed, the keys typed during the
  // command first, with no q among them.
  keys("' 5 6 + .' Enter");
  EXPECT_TRUE(shows("\xE2\x94\x82" "7 11 ")) << pane();
  EXPECT_EQ(pane().find("unknown word"), std::string::npos) << pane();
  EXPECT_TRUE(leave()) << pane();
}

// Two host commands one after the other: each starts on a cleared screen
// at its top, never over the one before and its prompt.
TEST_F(Terminal, HostCommandScreensFollowEachOtherCleanly) {
  start();
  keys("\"S\\\" printf 'FIRST%s' -1 \\\" OSCLI\" Enter");
  ASSERT_TRUE(shows("FIRST-1")) << pane();
  ASSERT_TRUE(shows("Press a key to return to quillon.")) << pane();
  EXPECT_EQ(pane().rfind("FIRST-1", 0), 0u) << "the command's output starts at the top\n" << pane();
  keys("q");
  ASSERT_TRUE(shows("Corwent K-4410 IPS Computer")) << pane();
  keys("\"S\\\" printf 'SECOND%s' -2 \\\" OSCLI\" Enter");
  ASSERT_TRUE(shows("SECOND-2")) << pane();
  ASSERT_TRUE(shows("Press a key to return to quillon.")) << pane();
  const std::string second = pane();
  EXPECT_EQ(second.rfind("SECOND-2", 0), 0u) << second;
  EXPECT_EQ(second.find("FIRST-1"), std::string::npos) << second;
  EXPECT_EQ(second.find("Press a key"), second.rfind("Press a key")) << "one prompt only\n" << second;
  keys("q");
  ASSERT_TRUE(shows("Corwent K-4410 IPS Computer")) << pane();
  ASSERT_TRUE(leave()) << pane();
  // The end leaves the credit lines at the top of a clean screen.
  EXPECT_EQ(pane().rfind("IPS kernels: threaded-code systems", 0), 0u) << pane();
  EXPECT_EQ(pane().find("SECOND-2"), std::string::npos) << pane();
}

// Typed in a UTF-8 terminal: e acute is typed as its code page 437 code
// 0x82, which the kernel's screen shows as character 2 marked (bit 7); the
// euro sign, which the code page lacks, is dropped, named at the end, and
// the keys after it still arrive.
TEST_F(Terminal, CharactersBeyondAsciiAreTypedOrDroppedAndNoted) {
  const support::fs::path err = scratch / "err.txt";
  start("2>" + support::quoted(err.string()));
  keys("-l '3 4 + . \xC3\xA9\xE2\x82\xAC'");
  EXPECT_TRUE(shows("3 4 + . \xE2\x98\xBB")) << pane();
  keys("-l ' 5 .'");
  keys("Enter");
  EXPECT_TRUE(shows("\xE2\x94\x82" "7 ")) << pane();
  ASSERT_TRUE(leave()) << pane();
  const std::string text = support::read_file(err);
  EXPECT_NE(text.find("quillon: 1 typed character was dropped: code page 437 has no such character."),
            std::string::npos)
      << text;
}

// Typing, pasting, recall and clear-line in a real terminal, in a directory of
// the test's own with a file to include.
class Typing : public Terminal {
 protected:
  void SetUp() override {
    Terminal::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    work = scratch.path.string();
    write("DESKTOP.BIN", support::read_file(run_dir + "/DESKTOP.BIN"));
    write("QUILLON.CFG", "DESKTOP-KERNAL-BIN=DESKTOP.BIN\r\n");
    std::string count;
    for (int i = 1; i <= 20; ++i) count += std::to_string(i) + " .\r\n";
    write("COUNT.IPS", count);
  }
  void write(const std::string& name, const std::string& text) { support::write_file(scratch / name, text); }
  std::string read(const std::string& name) { return support::read_file(scratch / name); }
  void launch(const std::string& options) { Terminal::launch("--dump-image image.bin " + options); }
  void start() {
    launch("");
    ASSERT_TRUE(shows(banner)) << pane();
  }
  // Row r of the IPS screen in the Image that quillon dumped at its end.
  std::string dumped_row(int r) {
    const std::string image = read("image.bin");
    if (image.size() != 65536) return "no image dump";
    return support::Screen{image}.trimmed_row(r);
  }
  // Pastes the text as a terminal paste does (one burst, line feeds as
  // Enter), as a bracketed paste when asked.
  void paste(const std::string& text, bool bracketed = false) {
    write("paste.txt", text);
    tmux->run("load-buffer -b p paste.txt");
    tmux->run(std::string("paste-buffer ") + (bracketed ? "-p " : "") + "-b p -t t");
  }
  // Row r of the IPS screen, without its frame.
  std::string ips_row(int r) {
    std::istringstream lines(pane());
    std::string line;
    for (int i = 0; i <= 4 + r && std::getline(lines, line); ++i) {
    }
    const std::string bar = "\xE2\x94\x82";
    std::size_t from = line.find(bar), to = line.rfind(bar);
    if (from == std::string::npos || to == from) return "";
    std::string s = line.substr(from + bar.size(), to - from - bar.size());
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  bool row_shows(int r, const std::string& text) {
    for (int i = 0; i < 150; ++i) {
      if (ips_row(r) == text) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
};

std::string numbers(int from, int to, const std::string& between) {
  std::string s;
  for (int i = from; i <= to; ++i) s += std::to_string(i) + between;
  return s;
}

// A word that runs for about a second: it waits for stopwatch 0.
const std::string second_word = ": W 1 SW0 1 + !B 0 SW0 2 + ! 0 SW0 !B ANFANG SW0 @B 1 = ENDE? ;\n";

TEST_F(Typing, PastedAndTypedAheadLinesRunInTurn) {
  struct Step {
    std::string paste;  // pasted first
    std::string keys;   // then these tmux keys
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::string output;  // row 1 of the IPS screen at the end
  } cases[] = {
      {"two lines pasted", {{"1 2 + .\n10 20 + .\n", ""}}, "3 30"},
      {"ten lines pasted", {{numbers(1, 10, " .\n"), ""}}, numbers(1, 9, " ") + "10"},
      {"a line typed while a word runs", {{second_word + "W 5 .\n", "'6 7 + .' Enter"}}, "5 13"},
      {"keys typed during an INCLUDE", {{"S\" COUNT.IPS \" INCLUDE\n", "'99 .' Enter"}}, numbers(1, 20, " ") + "99"},
      {"PgUp recalls the line before", {{"3 4 + .\n", "PPage Enter"}}, "7 7"},
      {"PgUp twice, PgDn", {{"1 .\n2 .\n", "PPage PPage NPage Enter"}}, "1 2 2"},
      {"Ctrl-End clears the input", {{"99 .", "C-End"}, {"5 .\n", ""}}, "5"},
      {"a kernel macro on PgUp wins", {{"S\" 11 22 + . \" 73 KEYMACRO\n", "PPage"}}, "33"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    for (const Step& s : c.steps) {
      if (!s.paste.empty()) paste(s.paste);
      if (!s.keys.empty()) keys(s.keys);
    }
    EXPECT_TRUE(row_shows(1, c.output)) << pane();
    EXPECT_EQ(ips_row(6), "") << "no message";
    EXPECT_TRUE(leave()) << pane();
    end();
  }
}

// The example of docs/keys.md as it stands, and without its wait: the
// kernel's start-up wipes no key, and Alt-X comes after the line has run.
TEST_F(Typing, TheKeyScriptExampleShowsSeven) {
  for (const char* script : {"3 4 + .\n{wait:25}{Alt-X}", "3 4 + .\n{Alt-X}"}) {
    SCOPED_TRACE(script);
    write("keys.txt", script);
    launch("--keys keys.txt");
    ASSERT_TRUE(shows("quillon-ended-0")) << pane();
    EXPECT_EQ(dumped_row(1), "7");
    end();
  }
}

TEST_F(Typing, AltXTypedBehindALongQueueEndsAtOnce) {
  start();
  // A word of half a minute, and lines behind it that would show numbers.
  paste(": W 30 SW0 1 + !B 0 SW0 2 + ! 0 SW0 !B ANFANG SW0 @B 1 = ENDE? 42 . ;\nW\n" + numbers(1, 50, " .\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(leave()) << pane();
  EXPECT_EQ(dumped_row(1), "") << "neither the word nor the lines behind it finished";
}

// No byte of a paste ends the session: in a UTF-8 locale a stray 0xF8 is no
// UTF-8 and so no Alt-X, and an ESC x inside a bracketed paste is text (an
// unknown word here), not the stop key acting ahead of the pasted lines.
TEST_F(Typing, NoByteOfAPasteEndsTheSession) {
  struct Case {
    const char* what;
    std::string text;
    bool bracketed;
    std::string last;  // the newest output row once every line has run
  } cases[] = {
      {"a stray 0xF8 between two lines", "1 2 + .\n\xF8" "3 4 + .\n", false, "3 7"},
      {"ESC x in a bracketed paste", "1 2 + .\n3 4 + .\n\x1Bx\n5 6 + .\n", true, "11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    paste(c.text, c.bracketed);
    bool seen = false;
    for (int i = 0; i < 150 && !seen; ++i) {
      for (int r = 0; r < 6 && !seen; ++r) seen = ips_row(r) == c.last;
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(seen) << pane();
    EXPECT_EQ(pane().find("quillon-ended"), std::string::npos) << "quillon goes on\n" << pane();
    EXPECT_TRUE(leave()) << pane();
    end();
  }
}

// Ctrl-C while a host command runs is the command's, as in a shell: the
// command ends, the window comes back after a key and the kernel goes on; quillon ends
// only with Alt-X, with exit code 0.
TEST_F(Terminal, CtrlCDuringAHostCommandEndsOnlyTheCommand) {
  start();
  keys("\"S\\\" printf 'CMD%s' -RUNS; sleep 30; printf 'CMD%s' -GOES-ON \\\" OSCLI\" Enter");
  ASSERT_TRUE(shows("CMD-RUNS")) << pane();
  keys("C-c");
  ASSERT_TRUE(shows("Press a key to return to quillon.")) << "the command ended at Ctrl-C\n" << pane();
  EXPECT_EQ(pane().find("CMD-GOES-ON"), std::string::npos) << pane();
  keys("q");
  ASSERT_TRUE(shows("Corwent K-4410 IPS Computer")) << pane();
  EXPECT_EQ(pane().find("quillon-ended"), std::string::npos) << "quillon goes on\n" << pane();
  EXPECT_TRUE(leave()) << pane();
}

// quillon as a job of an interactive shell, in a process group of its own:
// after a host command it takes the terminal back from the background, where
// the terminal's SIGTTOU would stop it were it not held meanwhile.
TEST_F(Terminal, AShellJobTakesTheTerminalBackAfterAHostCommand) {
  tmux.reset();
  support::TmuxWindow w;
  w.columns = 80;
  w.rows = 25;
  w.socket = "run-" + std::to_string(++runs);
  tmux.emplace(scratch.path, w);
  ASSERT_TRUE(shows("READY$")) << pane();
  keys(support::quoted("cd " + support::quoted(work) + " && " + support::quoted(quillon) +
                       "; echo quillon-ended-$?") +
       " Enter");
  ASSERT_TRUE(shows(banner)) << pane();
  keys("\"S\\\" printf 'OUT%s' -42 \\\" OSCLI\" Enter");
  ASSERT_TRUE(shows("OUT-42")) << pane();
  ASSERT_TRUE(shows("Press a key to return to quillon.")) << pane();
  keys("q");
  ASSERT_TRUE(shows("Corwent K-4410 IPS Computer")) << pane();
  keys("'3 4 + .' Enter");
  EXPECT_TRUE(shows("7 ")) << pane();
  EXPECT_TRUE(leave()) << pane();
}

// Keys typed at the terminal while a program waits in KEY are the
// program's; Alt-X still ends quillon while it waits.
TEST_F(Terminal, KeysTypedForKeyThenAltXWhileKeyWaits) {
  start();
  keys("'KEY KEY EMIT EMIT \" <-keys \"' Enter");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  keys("xy");
  ASSERT_TRUE(shows("yx<-keys")) << pane();
  keys("KEY Enter");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(leave()) << pane();
}

}  // namespace

namespace {

// Script mode in a terminal: a warning about the command line stays in sight
// before the window; the program runs in the window and the session stays
// open for typing, with the transcript as its log; the program's error
// appears after the end, which gives exit code 1.
TEST_F(Typing, ScriptModeKeepsTheSessionOpen) {
  write("prog.ips", "42 . CR\nFOO\n99 . CR\n");
  Terminal::launch("/FOO prog.ips --transcript log.txt");
  ASSERT_TRUE(shows("quillon: unknown DOS switch /FOO")) << "the warning before the window\n" << pane();
  ASSERT_TRUE(shows(banner)) << pane();
  EXPECT_TRUE(row_shows(1, "42")) << pane();
  EXPECT_EQ(ips_row(6), "unknown word") << "the error on the screen";
  keys("'5 6 + . CR' Enter");
  EXPECT_TRUE(row_shows(4, "11")) << "the session stays open for typing\n" << pane();
  ASSERT_TRUE(leave("quillon-ended-1")) << pane();
  EXPECT_NE(pane().find("prog.ips:2: unknown word"), std::string::npos) << pane();
  EXPECT_EQ(read("log.txt"), "42 \n11 \n");
}

}  // namespace

namespace {

// The real interrupt key: Ctrl-G stops a loop that never ticks (nothing in
// it reads or writes memory, so no tick reads the keyboard), the line typed
// before the key runs after it, and the session's word is kept.
TEST_F(Terminal, CtrlGStopsALoopThatNeverTicks) {
  start();
  // tmux takes an argument that ends in ; as the end of its command.
  keys("': SQ DUP * ; ' Enter ': L 0 ANFANG DUP ENDE? ; L' Enter");
  ASSERT_TRUE(shows(": L 0 ANFANG DUP ENDE? ; L")) << pane();
  keys("'5 SQ .' Enter");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  keys("C-g");
  // The interrupted line moves into the output rows; the message row is
  // cleared again by the line after it.
  EXPECT_TRUE(shows("25")) << "the line typed while L ran follows the interrupt: " << pane();
  ASSERT_TRUE(leave()) << pane();
}

}  // namespace

namespace {

// WORDS in a terminal shows the names a page at a time: the first page
// begins with the first names, a key shows the next, and the key is the
// listing's, not typed into the input area. The session's word comes last.
TEST_F(Terminal, WordsWaitsForAKeyBetweenPages) {
  start();
  keys("': ZZTOP ; ' Enter 'WORDS' Enter");
  ASSERT_TRUE(shows("a key shows more")) << pane();
  EXPECT_NE(pane().find("@ @B ! !B DEL PWEG"), std::string::npos) << "the first page: " << pane();
  for (int page = 0; page < 12 && !tmux->wait_for("ZZTOP", 300); ++page) {
    keys("x");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ASSERT_TRUE(shows("ZZTOP")) << pane();
  EXPECT_EQ(pane().find("a key shows more"), std::string::npos) << pane();
  keys("'3 4 + .' Enter");
  EXPECT_TRUE(shows("7 ")) << "no key of the listing went into the input: " << pane();
  ASSERT_TRUE(leave()) << pane();
}

}  // namespace

namespace {

// quillon started by a plain sh script without exec: the script and
// quillon share a process group, the one the terminal sends its keys'
// signals to. While quillon shows its window those signals are quillon's
// alone: the script outlives each key, and its line after quillon appears
// with quillon's exit status. Then the terminal is the script's again: it
// reads a line from it.
TEST_F(Terminal, KeySignalsReachOnlyQuillonNotTheScriptThatStartedIt) {
  struct Step {
    std::string keys;
    std::string shown;  // what the window shows after them ("": nothing waited for)
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;  // while a word runs that never ticks
    const char* ending;       // the script's line after quillon
  };
  const Step goes_on{"'3 4 + .' Enter", "7 "};
  const Case cases[] = {
      {"interrupt key", {{"C-g", ""}, goes_on, {"M-x", ""}}, "wrapper-after-0"},
      {"Ctrl-C", {{"C-c", ""}}, "wrapper-after-255"},
      {"monitor key", {{"C-]", "monitor:"}, {"c", ""}, {"C-g", ""}, goes_on, {"M-x", ""}}, "wrapper-after-0"},
  };
  support::write_file(scratch.path / "wrapper.sh",
                      "cd " + support::quoted(work) + "\n" + support::quoted(quillon) +
                          "\necho wrapper-after-$?\nread -r typed\necho wrapper-read-$typed\nsleep 30\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tmux.reset();
    support::TmuxWindow w;
    w.columns = 80;
    w.rows = 25;
    // tmux leaves SIGTTOU ignored in its windows; a script started from a
    // terminal's shell has it at its default, which stops a process that
    // sets the terminal's foreground group from the background.
    w.command = "exec env --default-signal=TTOU sh " + support::quoted((scratch.path / "wrapper.sh").string());
    w.socket = "run-" + std::to_string(++runs);
    tmux.emplace(scratch.path, w);
    ASSERT_TRUE(shows(banner)) << pane();
    keys("': L 0 ANFANG DUP ENDE? ; L' Enter");
    ASSERT_TRUE(shows(": L 0 ANFANG DUP ENDE? ; L")) << pane();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const Step& s : c.steps) {
      keys(s.keys);
      if (s.shown.empty()) continue;
      ASSERT_TRUE(shows(s.shown)) << "after " << s.keys << ": " << pane();
      ASSERT_EQ(pane().find("wrapper-after"), std::string::npos) << pane();
    }
    EXPECT_TRUE(shows(c.ending)) << "the script goes on after quillon: " << pane();
    keys("typed-back Enter");
    EXPECT_TRUE(shows("wrapper-read-typed-back")) << "the script reads the terminal after quillon: " << pane();
    end();
  }
}

}  // namespace
