// brandle's wait for Enter in a real terminal: tmux runs a shell, the test
// types with send-keys and reads the screen with capture-pane.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support/tmux.h"

namespace {

using support::Tmux;
using support::write_file;

const std::string brandle = IPS_BUILD_DIR "/xcomp/brandle";

// Each case starts brandle at the shell prompt; a run that waits shows its
// last line and no exit status until Enter is pressed.
TEST(BrandleTerminal, WaitsOnlyWhereAPersonCanAnswer) {
  if (!support::have_tmux()) GTEST_SKIP() << "tmux is not installed";
  const support::TempDir scratch("brandle-terminal");
  const support::fs::path& dir = scratch.path;
  write_file(dir / "K.IPS", "1 ,\n");
  write_file(dir / "BAD.IPS", "FOO\n");
  struct Case {
    const char* command;  // run in dir
    bool waits;
    const char* shown;    // on the screen once brandle has finished or waits
    int exit_code;
  };
  const Case cases[] = {
      {"K.IPS", true, "Assembly Complete... press <Enter> to Finish.", 0},
      {"BAD.IPS", true, "Press <Enter> to Finish...", 1},
      {"--no-wait K.IPS", false, "Assembly Complete... press <Enter> to Finish.", 0},
      {"--no-wait BAD.IPS", false, "Press <Enter> to Finish...", 1},
      {"K.IPS > out.txt", false, "", 0},
      {"K.IPS < /dev/null", false, "Assembly Complete... press <Enter> to Finish.", 0},
  };
  Tmux t(dir, 100, 30, "");
  ASSERT_TRUE(t.wait_for("READY$")) << t.screen();
  int round = 0;
  for (const Case& c : cases) {
    ++round;
    const std::string done = "EXIT" + std::to_string(round) + "=" + std::to_string(c.exit_code);
    t.keys("clear Enter");
    t.keys("'" + brandle + " " + c.command + "; echo EXIT" + std::to_string(round) + "=$?' Enter");
    if (*c.shown) {
      ASSERT_TRUE(t.wait_for(c.shown)) << c.command << "\n" << t.screen();
    }
    if (c.waits) {
      usleep(300'000);
      EXPECT_EQ(t.screen().find(done), std::string::npos) << c.command << " waits for Enter\n" << t.screen();
      t.keys("Enter");
    }
    EXPECT_TRUE(t.wait_for(done)) << c.command << "\n" << t.screen();
    if (*c.shown && !c.waits) {
      // The last line ends before the exit status, on a line of its own.
      EXPECT_NE(t.screen().find(std::string(c.shown) + "\n" + done), std::string::npos) << t.screen();
    }
  }
}

}  // namespace
