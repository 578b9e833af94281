// brandle's wait for Enter in a real terminal: tmux runs a shell, the test
// types with send-keys and reads the screen with capture-pane.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::string brandle = IPS_BUILD_DIR "/xcomp/brandle";

std::string run_shell(const std::string& cmd) {
  std::string out;
  if (std::FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

bool have_tmux() { return std::system("command -v tmux >/dev/null") == 0; }

// One tmux server of its own (a socket in the work directory) running a
// plain shell with a known prompt.
struct Tmux {
  fs::path dir;
  std::string socket;
  explicit Tmux(const fs::path& d) : dir(d), socket((d / "tmux.sock").string()) {
    tmux("-f /dev/null new-session -d -s t -x 100 -y 30 \"env -i PATH=$PATH TERM=tmux-256color PS1='READY$ ' sh\"");
    tmux("set-option -t t status off");
  }
  ~Tmux() { tmux("kill-server"); }
  std::string tmux(const std::string& args) const {
    return run_shell("cd '" + dir.string() + "' && tmux -S '" + socket + "' " + args + " 2>&1");
  }
  void keys(const std::string& args) const { tmux("send-keys -t t " + args); }
  std::string screen() const { return tmux("capture-pane -p -t t"); }
  bool wait_for(const std::string& text, int ms = 8000) const {
    for (int waited = 0; waited < ms; waited += 50) {
      if (screen().find(text) != std::string::npos) return true;
      usleep(50'000);
    }
    return false;
  }
};

// Each case starts brandle at the shell prompt; a run that waits shows its
// last line and no exit status until Enter is pressed.
TEST(BrandleTerminal, WaitsOnlyWhereAPersonCanAnswer) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  char tmpl[] = "/tmp/brandle-terminal-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  std::ofstream(dir / "K.IPS") << "1 ,\n";
  std::ofstream(dir / "BAD.IPS") << "FOO\n";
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
  Tmux t(dir);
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
  fs::remove_all(dir);
}

}  // namespace
