// Code 53: a DOS command line through the configured command processor.
#include <cstdio>
#include <cstring>

#include "vm/host/host_codes.h"
#include "vm/host/host.h"
#include "vm/machine.h"
#include "vm/backends/dos_exec.h"

// DOS keeps 79 characters of a program path and 126 of a command tail.
constexpr int exec_path_max = 79;
constexpr int exec_tail_max = 126;

// How the command ended, in the words shown to the person at the terminal.
static std::string command_outcome(const Text& program, int dos_error, int wait_status) {
  if (dos_error != 0)
    return "[quillon: " + program + " could not be started (DOS error " + std::to_string(dos_error) + ")]";
  const ExecEnding e = exec_ending(wait_status);
  if (e.by_signal)
    return "[quillon: the command was ended by signal " + std::to_string(e.number) +
           (e.signal_name.empty() ? std::string() : " (SIG" + e.signal_name + ")") + "]";
  return "[quillon: the command ended with exit status " + std::to_string(e.number) + "]";
}

void prim_run_command(Machine& m) {
  const Text tail = make_text("/C " + pop_text(m.image));
  const Text program = m.settings.oscli_command;
  if (!program.empty()) {
    // The command gets the real terminal; what quillon wrote comes first.
    if (m.host->terminal_handover.suspend) m.host->terminal_handover.suspend(m);
    std::fflush(stdout);
    int wait_status = 0;
    int err = dos_exec(left_part(program, exec_path_max), left_part(tail, exec_tail_max), &wait_status);
    if (m.host->terminal_handover.pause) m.host->terminal_handover.pause(m, command_outcome(program, err, wait_status));
    if (m.host->terminal_handover.resume) m.host->terminal_handover.resume(m);
  }
  // 1 whatever happened: nothing reports how the command went.
  ps_push(m.image, 1);
}
