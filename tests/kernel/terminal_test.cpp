// The built quillon in a real terminal: tmux runs it at 80 x 25 in the run
// directory that ./run.sh uses, send-keys types, capture-pane reads the window.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>

namespace {

const std::string quillon = IPS_BUILD_DIR "/vm/host/quillon";
const std::string run_dir = IPS_BUILD_DIR "/run";

std::string shell_output(const std::string& cmd) {
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  std::string out;
  char buf[512];
  while (p && std::fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  return out;
}

class Terminal : public ::testing::Test {
 protected:
  std::string session = "ips-kernel-" + std::to_string(getpid());

  void SetUp() override {
    if (shell_output("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  }
  // A tmux server of the test's own, so no other tmux user can disturb it.
  void TearDown() override { std::system(("tmux -L " + session + " kill-server 2>/dev/null").c_str()); }

  void tmux(const std::string& args) { std::system(("tmux -L " + session + " " + args + " >/dev/null 2>&1").c_str()); }
  std::string pane() { return shell_output("tmux -L " + session + " capture-pane -p -t " + session); }

  // Waits up to ten seconds for the pane to show the text.
  bool shows(const std::string& text) {
    for (int i = 0; i < 100; ++i) {
      if (pane().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
};

TEST_F(Terminal, BannerThenThreeFourPlusThenAltX) {
  tmux("new-session -d -s " + session + " -x 80 -y 25 \"cd '" + run_dir + "' && '" + quillon +
       "'; echo quillon-ended-$?; sleep 30\"");
  ASSERT_TRUE(shows("IPS desktop kernel 1.0 for quillon")) << pane();
  tmux("send-keys -t " + session + " '3 4 +' Enter");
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
  tmux("send-keys -t " + session + " M-x");
  // Once more if it has not ended: on a loaded machine tmux has been seen to lose a key.
  if (!shows("quillon-ended-0")) tmux("send-keys -t " + session + " M-x");
  ASSERT_TRUE(shows("quillon-ended-0")) << pane();
  EXPECT_EQ(pane().find("IPS desktop kernel"), std::string::npos) << "the window is gone after Alt-X";
}

// A host command gets the real terminal: the window makes way while it runs
// and comes back, drawn whole, when it ends.
TEST_F(Terminal, HostCommandGetsTheTerminalAndTheWindowComesBack) {
  tmux("new-session -d -s " + session + " -x 80 -y 25 \"cd '" + run_dir + "' && '" + quillon +
       "'; echo quillon-ended-$?; sleep 30\"");
  ASSERT_TRUE(shows("IPS desktop kernel 1.0 for quillon")) << pane();
  // The command's output, OUT-42, is not in the text typed for it.
  tmux("send-keys -t " + session + " \"S\\\" printf 'OUT%s' -42; sleep 2 \\\" OSCLI\" Enter");
  ASSERT_TRUE(shows("OUT-42")) << pane();
  EXPECT_EQ(pane().find("Corwent"), std::string::npos) << "the window is put away while the command runs\n" << pane();
  ASSERT_TRUE(shows("Corwent K-4410 IPS Computer")) << pane();
  EXPECT_TRUE(shows("IPS desktop kernel 1.0 for quillon")) << "the whole window is drawn again\n" << pane();
  EXPECT_EQ(pane().find("OUT-42"), std::string::npos) << pane();
  tmux("send-keys -t " + session + " M-x");
  if (!shows("quillon-ended-0")) tmux("send-keys -t " + session + " M-x");
  EXPECT_TRUE(shows("quillon-ended-0")) << pane();
}

}  // namespace
