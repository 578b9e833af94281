#include "vm/backends/dos_exec.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vm/backends/break_signals.h"
#include "vm/backends/dos_file.h"
#include "vm/backends/dos_names.h"
#include "vm/backends/foreground_group.h"

extern char** environ;

std::vector<std::string> exec_arguments(const Text& command_tail) {
  if (command_tail.size() >= 2 && command_tail[0] == '/' && (command_tail[1] == 'C' || command_tail[1] == 'c')) {
    std::string::size_type rest = 2;
    if (rest < command_tail.size() && command_tail[rest] == ' ') ++rest;
    return {"-c", command_tail.substr(rest)};
  }
  if (command_tail.empty()) return {};
  return {command_tail};
}

namespace {

// The controlling terminal among the standard streams, or -1.
int controlling_terminal() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    if (::isatty(fd) && ::tcgetpgrp(fd) >= 0) return fd;
  return -1;
}

// The command and quillon are one job for the shell that started quillon:
// when the command stops (Ctrl-Z, or reading the terminal from the
// background), quillon stops too, and when quillon is continued, so is the
// command, in the foreground again if quillon is.
void stop_with_the_command(int tty, pid_t group, bool handed_over) {
  if (handed_over) make_foreground(tty, ::getpgrp());
  ::kill(::getpid(), SIGSTOP);
  if (handed_over && ::tcgetpgrp(tty) == ::getpgrp()) make_foreground(tty, group);
  ::kill(-group, SIGCONT);
}

}  // namespace

int dos_exec(const Text& program, const Text& command_tail, int* wait_status) {
  std::string path;
  if (int err = dos_resolve(program, DosNameUse::existing, path)) return err;
  // A stop is under way: nothing new is started.
  if (break_signal() != 0) return 0;
  std::vector<std::string> args = exec_arguments(command_tail);
  std::vector<char*> argv;
  argv.push_back(path.data());
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The command runs in a process group of its own, as a shell runs a job:
  // a stop signal for quillon is passed on to the whole group, and where
  // quillon holds the terminal the group gets it, so that Ctrl-C and the
  // other terminal keys go to the command, not to quillon.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU}) sigaddset(&defaults, sig);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  pid_t pid = 0;
  int err = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (err) return dos_error_from_errno(err);

  break_watch_command(pid);
  const int tty = controlling_terminal();
  const bool handed_over = tty >= 0 && ::tcgetpgrp(tty) == ::getpgrp();
  if (handed_over) make_foreground(tty, pid);
  // Waits for the end without reaping, so that the group's number cannot be
  // taken by another process while the watch may still signal it.
  for (;;) {
    siginfo_t info{};
    const int flags = WEXITED | WNOWAIT | (tty >= 0 ? WSTOPPED : 0);
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, flags) != 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (info.si_code != CLD_STOPPED) break;
    siginfo_t taken{};
    ::waitid(P_PID, static_cast<id_t>(pid), &taken, WSTOPPED | WNOHANG);
    stop_with_the_command(tty, pid, handed_over);
  }
  break_watch_command(0);
  if (handed_over) make_foreground(tty, ::getpgrp());
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (wait_status) *wait_status = status;
  return 0;
}

ExecEnding exec_ending(int wait_status) {
  ExecEnding e;
  if (WIFSIGNALED(wait_status)) {
    e.by_signal = true;
    e.number = WTERMSIG(wait_status);
    if (const char* name = sigabbrev_np(e.number)) e.signal_name = name;
  } else {
    e.number = WEXITSTATUS(wait_status);
  }
  return e;
}
