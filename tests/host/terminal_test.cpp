// quillon's own words in a real terminal: tmux runs a shell, the test types
// with send-keys and reads the screen with capture-pane.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "sanitizers.h"
#include "scratch.h"
#include "support/tmux.h"

namespace {

using support::Tmux;

const std::string quillon = IPS_BUILD_DIR "/vm/host/quillon";

class InTerminal : public Scratch {};

// The warning about a source named as the kernel (a program file on the
// command line is run as a program) comes before the window and stays in
// sight for a moment; nothing is written over the machine's screen, and it
// is there again on the restored terminal.
TEST_F(InTerminal, SourceWarningAfterTheTerminalIsBack) {
  if (!support::have_tmux()) GTEST_SKIP() << "tmux is not installed";
  // The source's bytes, run as threaded code, never tick: Ctrl-C is then
  // taken by the watch, which ThreadSanitizer keeps from parking the kernel.
  if (under_thread_sanitizer) GTEST_SKIP() << "a kernel that never ticks runs no signal handler under ThreadSanitizer";
  write_file(dir / "DEMO.IPS", "( a small program )\n: SQ DUP * ;\n");
  Tmux t(dir);
  ASSERT_TRUE(t.wait_for("READY$")) << t.screen();
  t.keys("'" + quillon + " --kernel DEMO.IPS; echo EXIT=$?' Enter");
  ASSERT_TRUE(t.wait_for("looks like IPS-X source")) << "before the window\n" << t.screen();
  usleep(3'000'000);
  EXPECT_EQ(t.screen().find("looks like IPS-X source"), std::string::npos)
      << "nothing is written over the machine's screen\n" << t.screen();
  t.keys("C-c");
  ASSERT_TRUE(t.wait_for("EXIT=")) << t.screen();
  const std::string after = t.screen();
  EXPECT_NE(after.find("quillon: DEMO.IPS looks like IPS-X source, not a kernel image"), std::string::npos) << after;
  EXPECT_NE(after.find("IPS kernels"), std::string::npos) << "the credit lines on the restored terminal\n" << after;
}

}  // namespace

namespace {

// The monitor key: Ctrl-] stops a loop that never ticks and opens the
// monitor over the window; a step shows where the loop is; c closes it and
// the window is there again, unchanged; Ctrl-G then ends the loop.
TEST_F(InTerminal, TheMonitorKeyOpensTheMonitorOverTheWindowAndCloses) {
  if (!support::have_tmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux t(dir, 80, 25);
  ASSERT_TRUE(t.wait_for("READY$")) << t.screen();
  t.keys("'cd " + std::string(IPS_BUILD_DIR) + "/run && " + quillon + "; echo EXIT=$?' Enter");
  ASSERT_TRUE(t.wait_for("IPS desktop kernel 1.0 for quillon")) << t.screen();
  // tmux takes an argument that ends in ; as the end of its command.
  t.keys("': L 0 ANFANG DUP ENDE? ; L' Enter");
  ASSERT_TRUE(t.wait_for(": L 0 ANFANG DUP ENDE? ; L")) << t.screen();
  usleep(300'000);
  const std::string window = t.screen();
  t.keys("C-]");
  ASSERT_TRUE(t.wait_for("quillon monitor: the monitor key")) << t.screen();
  EXPECT_TRUE(t.wait_for("s:step i:into")) << "the keys at the foot\n" << t.screen();
  EXPECT_EQ(t.screen().find("Corwent"), std::string::npos) << "over the window\n" << t.screen();
  t.keys("i");
  ASSERT_TRUE(t.wait_for("quillon monitor: stepped")) << t.screen();
  t.keys("c");
  ASSERT_TRUE(t.wait_for("Corwent")) << t.screen();
  EXPECT_EQ(t.screen(), window) << "the window comes back as it was";
  t.keys("C-g");
  ASSERT_TRUE(t.wait_for("interrupted")) << t.screen();
  t.keys("M-x");
  if (!t.wait_for("EXIT=", 3000)) t.keys("M-x");
  ASSERT_TRUE(t.wait_for("EXIT=0")) << t.screen();
}

}  // namespace
