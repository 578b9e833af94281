// The start-up probe of the box characters' width never holds the start up:
// quillon draws at once, and the answer counts whenever it comes. The test
// plays the terminal on a pseudo-terminal of its own, so it decides when
// (and whether) the answer comes.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "program.h"

namespace {

using namespace console_test;

struct FakeTerminal {
  int fd = -1;
  pid_t pid = -1;
  std::string seen;  // everything quillon wrote

  explicit FakeTerminal(const Workdir& w) {
    winsize size{25, 80, 0, 0};
    pid = forkpty(&fd, nullptr, nullptr, &size);
    if (pid == 0) {
      if (chdir(w.dir.c_str()) != 0) _exit(126);
      setenv("TERM", "xterm-256color", 1);
      setenv("LANG", "C.UTF-8", 1);
      unsetenv("LC_ALL");
      execl(quillon_path().c_str(), "quillon", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~FakeTerminal() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (fd >= 0) close(fd);
  }
  // Reads until quillon has written `text` after position `from`; false
  // after ten seconds without it.
  bool wait_for(const std::string& text, std::size_t from = 0) {
    for (int i = 0; i < 200; ++i) {
      if (seen.find(text, from) != std::string::npos) return true;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return seen.find(text, from) != std::string::npos;
        seen.append(buf, static_cast<std::size_t>(n));
      }
    }
    return false;
  }
  void type(const std::string& s) { ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  // Reads to the end of quillon's output (so it never blocks writing), then
  // takes its exit status; -1 when it has not ended within ten seconds.
  int exit_status() {
    for (int i = 0; i < 200; ++i) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      seen.append(buf, static_cast<std::size_t>(n));
    }
    for (int i = 0; i < 200; ++i) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(50'000);
    }
    return -1;
  }
};

TEST(TerminalProbe, TheWindowIsDrawnBeforeAnyAnswer) {
  struct Case {
    const char* what;
    const char* answer;  // sent once the window is drawn; empty: none
    bool ascii;          // then drawn again in ASCII, with a warning at the end
  } cases[] = {
      {"no answer at all", "", false},
      {"a late answer: narrow", "\x1B[5;2R", false},
      {"a late answer: wide", "\x1B[5;3R", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workdir w(idle_kernel());
    FakeTerminal t(w);
    ASSERT_TRUE(t.wait_for("\x1B[6n")) << "the probe";
    ASSERT_TRUE(t.wait_for("Corwent K-4410 IPS Computer")) << "drawn without waiting for the answer";
    ASSERT_TRUE(t.wait_for("IPS TEST KERNEL"));
    const std::size_t drawn = t.seen.size();
    t.type(c.answer);
    t.type("ok");
    EXPECT_TRUE(t.wait_for("ok", drawn)) << "typed keys still arrive";
    if (c.ascii) {
      EXPECT_TRUE(t.wait_for("|IPS TEST KERNEL", drawn)) << "drawn again in ASCII";
    }
    t.type("\x1Bx");
    EXPECT_EQ(t.exit_status(), 0);
    EXPECT_EQ(t.seen.find("two columns wide", drawn) != std::string::npos, c.ascii);
    if (*c.answer) {
      EXPECT_EQ(t.seen.find(c.answer + 2, drawn), std::string::npos) << "the answer is not typed";
    }
  }
}

}  // namespace
