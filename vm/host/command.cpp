// Code 53: a DOS command line through the configured command processor.
#include <cstdio>

#include "vm/host/host_codes.h"
#include "vm/machine.h"
#include "vm/backends/dos_exec.h"

// DOS keeps 79 characters of a program path and 126 of a command tail.
constexpr int exec_path_max = 79;
constexpr int exec_tail_max = 126;

void prim_run_command(Machine& m) {
  const Text tail = make_text("/C " + pop_text(m.image));
  const Text program = m.settings.oscli_command;
  if (!program.empty()) {
    // The command gets the real terminal; what quillon wrote comes first.
    if (m.terminal_handover.suspend) m.terminal_handover.suspend(m);
    std::fflush(stdout);
    dos_exec(left_part(program, exec_path_max), left_part(tail, exec_tail_max));
    if (m.terminal_handover.resume) m.terminal_handover.resume(m);
  }
  // 1 whatever happened: nothing reports how the command went.
  ps_push(m.image, 1);
}
