// The terminal's foreground group, the one its keys' signals go to.
#pragma once

#include <sys/types.h>

// Makes `group` the foreground group of the terminal `tty`. A process outside
// the foreground group gets SIGTTOU for it, which would stop it, so SIGTTOU
// is held meanwhile. Safe in a signal handler.
void make_foreground(int tty, pid_t group);
