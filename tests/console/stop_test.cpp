// The built quillon, headless, against signals: every phase ends through
// the shutdown, a host command is stopped with quillon, and a SIGUSR2 from
// another process changes nothing.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "program.h"

extern char** environ;

namespace {

using namespace console_test;
using Clock = std::chrono::steady_clock;

// quillon started in w.dir with standard input from /dev/null and its output
// in out.txt and err.txt.
struct QuillonRun {
  pid_t pid = -1;
  Clock::time_point signalled;

  QuillonRun(const Workdir& w, std::vector<std::string> args) {
    args.insert(args.begin(), quillon_path());
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, w.path("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, w.path("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string cwd = fs::current_path();
    fs::current_path(w.dir);
    posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
    fs::current_path(cwd);
    posix_spawn_file_actions_destroy(&files);
  }
  ~QuillonRun() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  void signal(int sig) {
    signalled = Clock::now();
    ::kill(pid, sig);
  }
  // The wait status, or -1 when quillon still runs after `limit`.
  int wait(std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (Clock::now() > until) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid = -1;
    return status;
  }
};

std::string exit_text(int status) {
  if (status == -1) return "still running";
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "exit code " + std::to_string(WEXITSTATUS(status));
}

// A process that has ended (and was reaped, or is a zombie) counts as gone.
bool process_alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

void wait_for_file(const Workdir& w, const std::string& name) {
  for (int i = 0; i < 500 && !fs::exists(w.dir / name); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Until quillon has read its whole start-up, a signal cannot be taken at a
// tick: the watch ends these phases with the same shutdown, and a plain
// death by the signal would skip it.
TEST(Stop, SignalsEndEveryPhaseThroughTheShutdown) {
  struct Case {
    const char* what;
    int signal;
    int code;
    bool credits;  // the console's exit step had been registered
    void (*prepare)(const Workdir& w);
    std::vector<std::string> args;
  } cases[] = {
      {"QUILLON.CFG is a FIFO without a writer", SIGTERM, 143, false,
       [](const Workdir& w) {
         fs::remove(w.dir / "QUILLON.CFG");
         ASSERT_EQ(::mkfifo(w.path("QUILLON.CFG").c_str(), 0600), 0);
       },
       {"--headless"}},
      {"QUILLON.CFG is /dev/zero", SIGHUP, 129, false,
       [](const Workdir& w) {
         fs::remove(w.dir / "QUILLON.CFG");
         fs::create_symlink("/dev/zero", w.dir / "QUILLON.CFG");
       },
       {"--headless"}},
      {"the kernel is /dev/zero", SIGINT, 255, true,
       [](const Workdir& w) { w.write("QUILLON.CFG", "DESKTOP-KERNAL-BIN=/DEV/ZERO\r\n"); }, {"--headless"}},
      {"the key script is a FIFO without a writer", SIGTERM, 143, false,
       [](const Workdir& w) { ASSERT_EQ(::mkfifo(w.path("keys").c_str(), 0600), 0); },
       {"--headless", "--keys", "keys"}},
  };
  for (const Case& c : cases) {
    Workdir w(idle_kernel());
    c.prepare(w);
    QuillonRun r(w, c.args);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    r.signal(c.signal);
    const int status = r.wait(std::chrono::seconds(10));
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == c.code)
        << c.what << ": " << exit_text(status) << ", not exit code " << c.code << "\n"
        << w.read("err.txt");
    EXPECT_EQ(w.read("out.txt").find("IPS kernels") != std::string::npos, c.credits) << c.what << "\n"
                                                                                      << w.read("out.txt");
  }
}

// SIGUSR2 parks the main thread when the signal watch asks for it; one
// from another process must not stop the machine.
TEST(Stop, Sigusr2FromAnotherProcessIsIgnored) {
  Workdir w(idle_kernel());
  QuillonRun r(w, {"--headless", "--max-ticks", "40"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  r.signal(SIGUSR2);
  const int status = r.wait(std::chrono::seconds(10));
  EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << exit_text(status);
  EXPECT_NE(w.read("out.txt").find("IPS kernels"), std::string::npos) << "the machine ran to its end";
}

// A kernel that runs one host command (code 53 on the text at 0x0600),
// then idles as idle_kernel does.
std::vector<std::uint8_t> command_kernel(const std::string& command) {
  std::vector<std::uint8_t> k = kernel("COMMAND",
                                       {0x500, 0x0600, 0x500, static_cast<std::uint16_t>(command.size()), 0x502,
                                        0x506, 0x500, 0x042E, 0x508, 0x50A, 0x504, 0x040A},
                                       {{0x500, 10}, {0x502, 53}, {0x504, 12}, {0x506, 65}, {0x508, 6}, {0x50A, 13}});
  k.resize(0x0600 + command.size());
  std::copy(command.begin(), command.end(), k.begin() + 0x0600);
  return k;
}

// A stop while a host command runs goes to the command's process group;
// the command gets a moment to end and is then killed, and quillon ends
// through its shutdown. Nothing of the command runs on afterwards.
TEST(Stop, SignalDuringAHostCommandEndsTheCommandToo) {
  const std::string writes = "while :; do date >>cmd.log; sleep 0.1; done";
  struct Case {
    const char* what;
    std::string command;
    int signal;
    int code;
  } cases[] = {
      {"SIGTERM", "echo $$ >cmd.pid; " + writes, SIGTERM, 143},
      {"SIGHUP", "echo $$ >cmd.pid; " + writes, SIGHUP, 129},
      {"SIGINT sent to quillon", "echo $$ >cmd.pid; " + writes, SIGINT, 255},
      {"SIGTERM, the command ignores it", "trap '' TERM INT HUP; echo $$ >cmd.pid; " + writes, SIGTERM, 143},
  };
  for (const Case& c : cases) {
    Workdir w(command_kernel(c.command));
    w.write("QUILLON.CFG", "DESKTOP-KERNAL-BIN=KERNEL.BIN\r\nOSCLI-CMD=/bin/sh\r\n");
    QuillonRun r(w, {"--headless"});
    wait_for_file(w, "cmd.log");
    ASSERT_TRUE(fs::exists(w.dir / "cmd.log")) << c.what << ": the command did not start\n" << w.read("err.txt");
    const pid_t command = std::stoi(w.read("cmd.pid"));
    r.signal(c.signal);
    const int status = r.wait(std::chrono::seconds(10));
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == c.code)
        << c.what << ": " << exit_text(status) << ", not exit code " << c.code;
    EXPECT_NE(w.read("out.txt").find("IPS kernels"), std::string::npos) << c.what << ": the shutdown ran";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(process_alive(command)) << c.what << ": the command runs on";
    const std::string log = w.read("cmd.log");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(w.read("cmd.log"), log) << c.what << ": something still writes the command's file";
    if (status != -1) {
      EXPECT_LT(std::chrono::duration<double>(Clock::now() - r.signalled).count(), 8.0) << c.what;
    }
    ::kill(-command, SIGKILL);
  }
}

}  // namespace
