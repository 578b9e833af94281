#include "vm/backends/dos_exec.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vm/backends/dos_file.h"
#include "vm/backends/dos_names.h"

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

int dos_exec(const Text& program, const Text& command_tail) {
  std::string path;
  if (int err = dos_resolve(program, DosNameUse::existing, path)) return err;
  std::vector<std::string> args = exec_arguments(command_tail);
  std::vector<char*> argv;
  argv.push_back(path.data());
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Like DOS, Ctrl-C while the command runs is the command's, not ours.
  struct sigaction ignore {}, old_int {}, old_quit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = 0;
  int err = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (err == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  return err ? dos_error_from_errno(err) : 0;
}
