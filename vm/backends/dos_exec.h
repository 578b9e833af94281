// DOS EXEC (INT 21h 4B00h) on the host: the command processor is a host
// program, normally a POSIX shell.
#pragma once

#include <string>
#include <vector>

#include "common/text.h"

// The host arguments for a DOS command tail: "/C command" becomes "-c" and
// the command, as a POSIX shell takes it; any other tail is passed on as one
// argument, and an empty tail as none.
std::vector<std::string> exec_arguments(const Text& command_tail);

// Starts the program named by the DOS name with the command tail and the
// environment of quillon, and waits until it ends. Its standard streams are
// quillon's. Returns 0, or the DOS error number when it cannot be started;
// `wait_status`, when given, gets how it ended (as waitpid reports it).
int dos_exec(const Text& program, const Text& command_tail, int* wait_status = nullptr);

// How a program that dos_exec waited for ended, from its wait status: by a
// signal (its number, and its name without "SIG" where the host knows one),
// or with an exit status.
struct ExecEnding {
  bool by_signal = false;
  int number = 0;  // the signal, or the exit status
  std::string signal_name;
};
ExecEnding exec_ending(int wait_status);
