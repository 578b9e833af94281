// quillon's own words in a real terminal: tmux runs a shell, the test types
// with send-keys and reads the screen with capture-pane.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "sanitizers.h"
#include "scratch.h"

namespace {

const std::string quillon = IPS_BUILD_DIR "/vm/host/quillon";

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

// One tmux server of its own (a socket in the scratch directory) running a
// plain shell with a known prompt.
struct Tmux {
  fs::path dir;
  std::string socket;
  explicit Tmux(const fs::path& d) : dir(d), socket((d / "tmux.sock").string()) {
    tmux("-f /dev/null new-session -d -s t -x 100 -y 30 \"env -i PATH=$PATH TERM=tmux-256color LANG=C.UTF-8 "
         "PS1='READY$ ' sh\"");
    tmux("set-option -t t status off");
  }
  ~Tmux() { tmux("kill-server"); }
  std::string tmux(const std::string& args) const {
    return run_shell("cd '" + dir.string() + "' && tmux -S '" + socket + "' " + args + " 2>&1");
  }
  void keys(const std::string& args) const { tmux("send-keys -t t " + args); }
  std::string screen() const { return tmux("capture-pane -p -t t"); }
  bool wait_for(const std::string& text, int ms = 10000) const {
    for (int waited = 0; waited < ms; waited += 50) {
      if (screen().find(text) != std::string::npos) return true;
      usleep(50'000);
    }
    return false;
  }
};

class InTerminal : public Scratch {};

// The warning about a source named as the kernel (a program file on the
// command line is run as a program) comes before the window and stays in
// sight for a moment; nothing is written over the machine's screen, and it
// is there again on the restored terminal.
TEST_F(InTerminal, SourceWarningAfterTheTerminalIsBack) {
  if (std::system("command -v tmux >/dev/null") != 0) GTEST_SKIP() << "tmux is not installed";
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
