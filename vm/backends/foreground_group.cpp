/*
 * Switches a terminal's foreground group inside a signal-mask bracket; the caller's previous mask
 * returns even if tcsetpgrp fails.
 */
#include "vm/backends/foreground_group.h"

#include <csignal>
#include <pthread.h>
#include <unistd.h>

void make_foreground(int tty, pid_t group) {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &old);
  ::tcsetpgrp(tty, group);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}
