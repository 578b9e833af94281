// quillon in a real terminal: tmux runs a shell at 80 x 25, the test types
// with send-keys and reads the screen with capture-pane.
#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>

#include "program.h"
#include "support/tmux.h"

namespace {

using namespace console_test;

using support::have_tmux;

// The shared harness at 80 x 25 by default, in the work directory, with
// the way out of quillon.
struct Tmux : support::Tmux {
  // Waits for the shell prompt before any test sends keys. The check is an EXPECT because
  // googletest's fatal ASSERT macros return from the function and cannot be used in a constructor.
  explicit Tmux(const Workdir& wd, int columns = 80, int rows = 25) : support::Tmux(wd.dir, columns, rows) {
    EXPECT_TRUE(wait_for("READY$")) << screen();
  }
  // Alt-X, and once more if quillon has not ended after a few seconds: on a
  // loaded machine tmux has been seen to lose a key sent right after others.
  void leave(const std::string& ended) const {
    // The outcome is not reported here, so callers wait for the same text again and make that
    // their check.
    keys("M-x");
    if (!wait_for(ended, 4000)) keys("M-x");
  }
};

// Frame glyphs are spelled as UTF-8 bytes. Under LANG=C the last-but-one test expects +, - and |
// in their place.
const std::string frame_top = "\xE2\x94\x8C\xE2\x94\x80 Corwent K-4410 IPS Computer \xE2\x94\x80";
const std::string frame_bottom = "\xE2\x94\x94\xE2\x94\x80 quillon 1.0 build 26 \xE2\x94\x80";
// Put before a text, it ties the match to the left edge of the window. A blank after the text
// shows that no further character follows it.
const std::string bar = "\xE2\x94\x82";

TEST(Terminal, TypeEditAndLeaveWithAltX) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  Workdir w(idle_kernel());
  Tmux t(w);
  // EXIT=$? must directly follow quillon, as stty would replace the status. The typed command
  // shows "EXIT=$?" on the screen, so a wait for "EXIT=0" matches only the echoed result.
  t.keys("'stty -g > before; " + quillon_path() + "; echo EXIT=$?; stty -g > after' Enter");
  ASSERT_TRUE(t.wait_for(frame_top)) << t.screen();
  EXPECT_TRUE(t.wait_for(frame_bottom)) << t.screen();
  EXPECT_TRUE(t.wait_for(bar + "IPS TEST KERNEL")) << t.screen();
  t.keys("hello");
  EXPECT_TRUE(t.wait_for(bar + "hello ")) << t.screen();
  // From the end of "hello", two Lefts put the cursor between the two l's. BSpace removes the
  // first l and X goes in there, giving "heXlo".
  t.keys("Left Left BSpace X");
  EXPECT_TRUE(t.wait_for(bar + "heXlo ")) << t.screen();
  t.keys("Home F5 Escape");
  // A terminal sends Alt-X as an escape character followed by x. The pause keeps the lone Escape
  // apart from it.
  usleep(200'000);
  t.leave("EXIT=0");
  ASSERT_TRUE(t.wait_for("EXIT=0")) << t.screen();
  EXPECT_TRUE(t.wait_for("READY$")) << t.screen();
  std::string after = t.screen();
  EXPECT_EQ(after.find("Corwent"), std::string::npos) << "the window is gone with the alternate screen\n" << after;
  EXPECT_NE(after.find("IPS kernels"), std::string::npos) << "the credit lines on the restored terminal\n" << after;
  EXPECT_TRUE(t.wait_for("READY$ ")) << after;
  // Two empty files would also compare equal, so this guards the comparison below.
  EXPECT_NE(w.read("before"), "");
  EXPECT_EQ(w.read("before"), w.read("after")) << "the terminal modes are back as they were";
}

TEST(Terminal, CtrlCEndsAKernelThatNeverTicks) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  if (under_thread_sanitizer) GTEST_SKIP() << "a spinning kernel runs no signal handler under ThreadSanitizer";
  Workdir w(spin_kernel());
  Tmux t(w);
  t.keys("'stty -g > before; " + quillon_path() + "; echo EXIT=$?; stty -g > after' Enter");
  // A fixed time for quillon to start, in place of a wait for text on the screen.
  usleep(700'000);
  t.keys("C-c");
  // A shell reports a process killed by SIGINT as 130, so 255 is a status that quillon itself
  // returned.
  ASSERT_TRUE(t.wait_for("EXIT=255")) << t.screen();
  EXPECT_NE(t.screen().find("IPS kernels"), std::string::npos) << t.screen();
  EXPECT_TRUE(t.wait_for("READY$ ")) << t.screen();
  EXPECT_EQ(w.read("before"), w.read("after"));
}

TEST(Terminal, KeyScriptAndSmallTerminal) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  Workdir w(idle_kernel());
  // With no newline at the end, the text stays on the input line and is not submitted.
  w.write("keys.txt", "typed by script");
  Tmux t(w, 70, 20);
  t.keys("'" + quillon_path() + " --keys keys.txt; echo EXIT=$?' Enter");
  ASSERT_TRUE(t.wait_for("quillon needs a terminal of at least 80 x 25 characters")) << t.screen();
  EXPECT_NE(t.screen().find("this one has 70 x 20"), std::string::npos) << t.screen();
  // Only the size changes and no key is sent: the window must appear by itself, with the script
  // already typed.
  t.run("resize-window -t t -x 80 -y 25");
  ASSERT_TRUE(t.wait_for(frame_top)) << t.screen();
  EXPECT_TRUE(t.wait_for(bar + "typed by script ")) << "the machine kept running\n" << t.screen();
  t.leave("EXIT=0");
  EXPECT_TRUE(t.wait_for("EXIT=0")) << t.screen();
}

// The frame row of the window as tmux shows it, with its escape sequences.
std::string frame_row_with_escapes(const Tmux& t) {
  // The option -e keeps the colour sequences that a plain capture leaves out, and -p prints the
  // capture to standard output.
  std::string all = t.run("capture-pane -e -p -t t");
  std::size_t at = all.find("Corwent");
  if (at == std::string::npos) return "";
  std::size_t from = all.rfind('\n', at), to = all.find('\n', at);
  // Cuts out the row without its newlines: in "ab\nCorwent\ncd" from is 2 and to is 10, so 7
  // characters from index 3. On the first row there is no newline before it and the cut starts at
  // 0. On the last row to is npos, and substr stops at the end of the text.
  return all.substr(from == std::string::npos ? 0 : from + 1, to - (from == std::string::npos ? 0 : from + 1));
}

TEST(Terminal, ColoursOnEveryTerminalWithColours) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* term;
    bool blue;  // the frame on a blue background
  } cases[] = {
      {"xterm", true}, {"linux", true}, {"screen", true}, {"ansi", true},
      {"xterm-256color", true}, {"tmux-256color", true}, {"vt100", false},
  };
  // 44 must be a whole parameter, in any position: "44" and "1;37;44" match, "0;144" does not.
  const std::regex blue_background("\x1B\\[([0-9]+;)*44(;[0-9]+)*m");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    Workdir w(idle_kernel());
    Tmux t(w);
    // TERM is set for this one command, so the shell around it keeps its own.
    t.keys(std::string("'TERM=") + c.term + " " + quillon_path() + "; echo EXIT=$?' Enter");
    ASSERT_TRUE(t.wait_for(bar + "IPS TEST KERNEL")) << t.screen();
    const std::string row = frame_row_with_escapes(t);
    EXPECT_EQ(std::regex_search(row, blue_background), c.blue) << row;
    t.leave("EXIT=0");
    EXPECT_TRUE(t.wait_for("EXIT=0")) << t.screen();
  }
}

// This kernel never takes a submitted line, so everything pasted after the
// first Enter waits on the host side until the queue is full.
TEST(Terminal, KeysBeyondTheQueueAreCountedAtTheEnd) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  Workdir w(idle_kernel());
  // The 70000 characters after the first line are 4464 more than the 65536 keys that may wait.
  w.write("paste.txt", "x\n" + std::string(70000, 'a'));
  Tmux t(w);
  t.keys("'" + quillon_path() + "; echo EXIT=$?' Enter");
  ASSERT_TRUE(t.wait_for(bar + "IPS TEST KERNEL")) << t.screen();
  t.run("load-buffer -b p paste.txt");
  // By default tmux pastes a linefeed as a carriage return, so the first line arrives as x and
  // Enter.
  t.run("paste-buffer -b p -t t");
  ASSERT_TRUE(t.wait_for(bar + "x ")) << t.screen();
  // The x shows as soon as the paste begins; this leaves time for the rest of it to arrive.
  usleep(500'000);
  // Alt-X has to end quillon even with all those keys waiting ahead of it.
  t.leave("EXIT=0");
  ASSERT_TRUE(t.wait_for("EXIT=0")) << t.screen();
  EXPECT_TRUE(t.wait_for("typed keys were dropped (at most 65536 wait for the kernel)"))
      << t.screen();
}

TEST(Terminal, AsciiGlyphsOutsideUtf8) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  Workdir w(idle_kernel());
  Tmux t(w);
  // LC_ALL overrides LANG and the other locale variables, so the C locale holds whatever the
  // environment sets.
  t.keys("'LANG=C LC_ALL=C " + quillon_path() + "; echo EXIT=$?' Enter");
  ASSERT_TRUE(t.wait_for("+- Corwent K-4410 IPS Computer ---")) << t.screen();
  EXPECT_TRUE(t.wait_for("|IPS TEST KERNEL")) << t.screen();
  t.leave("EXIT=0");
  EXPECT_TRUE(t.wait_for("EXIT=0")) << t.screen();
}

}  // namespace

namespace {

using namespace console_test;

TEST(Terminal, RuntimeErrorLineOnTheRestoredTerminal) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  Workdir w(idle_kernel());
  // Names a kernel file that the test does not create, so the run ends with an error instead of a
  // window.
  w.write("QUILLON.CFG", "DESKTOP-KERNAL-BIN=MISSING.BIN\r\n");
  Tmux t(w);
  t.keys("'stty -g > before; " + quillon_path() + "; echo EXIT=$?; stty -g > after' Enter");
  ASSERT_TRUE(t.wait_for("EXIT=2")) << t.screen();
  std::string s = t.screen();
  std::size_t credits = s.find("IPS kernels"), report = s.find("Runtime error 002 at ");
  EXPECT_NE(credits, std::string::npos) << s;
  // Needed besides the order check below: a missing report gives npos, the largest value, and
  // would pass as coming after the credits.
  EXPECT_NE(report, std::string::npos) << s;
  EXPECT_LT(credits, report) << "the report line follows the credit lines\n" << s;
  EXPECT_EQ(s.find("Corwent"), std::string::npos) << s;
  EXPECT_EQ(w.read("before"), w.read("after"));
}

}  // namespace
