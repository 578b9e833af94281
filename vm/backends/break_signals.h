// Signals that end the machine, and the watch that makes sure they do.
//
// SIGINT (Ctrl-C, the PC's Ctrl-Break), SIGTERM and SIGHUP are blocked in
// every thread and read by the watch thread, which notes the signal and
// wakes the machine's idle sleep; the machine sees the note at its next
// tick and ends through the shutdown order. A kernel caught in a loop that
// never ticks, or a primitive that never returns, would not see it: when the
// note is not taken within the grace time, the watch freezes the main thread
// (it parks in a signal handler, touching nothing) and runs the shutdown
// itself. A further signal after the note was taken, or a shutdown that
// hangs, restores the terminal and leaves at once. The main thread is
// parked with SIGUSR2 from the watch; the same signal from anywhere else is
// ignored.
//
// Fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) restore the
// terminal and then take their normal course. SIGQUIT is read by the watch
// too: while the terminal sends it for the interrupt key
// (break_watch_interrupts) it raises the machine's interrupt, and
// otherwise it is fatal as before. SIGTSTP likewise: while the terminal
// sends it for the monitor key (its suspend character is then Ctrl-]), it
// opens the monitor, and otherwise it stops the process as before.
#pragma once

#include <sys/types.h>

#include "vm/backends/event_wait.h"

struct BreakWatch {
  void (*wake)(void* ctx) = nullptr;                    // ends a sleep of the idle hint
  void (*shutdown)(void* ctx, int signal) = nullptr;  // runs on the watch thread; never returns
  void (*interrupt)(void* ctx) = nullptr;             // the interrupt key; runs on the watch thread
  void (*monitor)(void* ctx) = nullptr;               // the monitor key; runs on the watch thread
  void* ctx = nullptr;
};

constexpr Nanos break_grace_ns = 500'000'000;

// Installs the handlers and starts the watch (a detached thread, started
// once per process; a later call only changes what it watches).
void break_watch_start(const BreakWatch& w);

// The machine is shutting down by itself: a stop signal from now on leaves
// at once, with the terminal restored.
void break_watch_stop();

// Whether SIGQUIT is the interrupt key (the terminal sends it for Ctrl-G)
// or, as before, a fatal signal, and SIGTSTP the monitor key (for Ctrl-])
// or a stop.
void break_watch_interrupts(bool on);

// The signal that asked the machine to end, or 0.
int break_signal();

// A host command runs in its own process group (0: none runs now). A stop
// signal is passed on to that group, which gets command_grace to end before
// it is killed; the machine's own grace starts once the command has ended.
void break_watch_command(pid_t group);

// The main thread has taken the note: the shutdown is under way.
void break_taken();

// The exit code for an end by this signal: 255 for SIGINT, 128 + n else.
int break_exit_code(int signal);

// An async-signal-safe routine that puts the terminal back as it was; the
// fatal-signal handlers and the last-resort exit call it.
void break_set_emergency_restore(void (*restore)());
