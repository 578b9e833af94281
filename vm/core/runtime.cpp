/*
 * Ends the session and keeps the host-side accounts of warnings and heap use; a refused heap
 * request goes through runtime_error into end_program, which leaves the process and never returns.
 */
#include <cstdio>
#include <cstdlib>

#include "vm/machine.h"

void end_program(Machine& m, const Ending& how) {
  // Runs before the report, so the ip printed below is the one the chain leaves behind.
  exit_chain_run(m.exit_chain, m);
  std::fflush(stdout);
  if (how.runtime_report) {
    std::FILE* to = m.console.transcript_on_stdout ? stderr : stdout;
    std::fprintf(to, "Runtime error %03d at %04X:%04X.\r\n", how.exit_code, m.image_segment, m.interp.ip);
    std::fflush(to);
  }
  if (!how.message.empty()) std::fprintf(stderr, "quillon: %s\n", how.message.c_str());
  std::fflush(stderr);
  // The main thread may be anywhere in the machine: leave without running
  // destructors under it.
  if (how.from_watch) std::_Exit(how.exit_code);
  std::exit(how.exit_code);
}

void runtime_error(Machine& m, int number, const Text& why) {
  if (m.on_runtime_error) m.on_runtime_error(m, number, why);
  end_program(m, Ending{number, true, why, false});
}

void host_warning(Machine& m, const std::string& text) {
  const std::string line = "quillon: " + text + "\n";
  if (m.warnings.hold) {
    m.warnings.held += line;
  } else {
    std::fputs(line.c_str(), stderr);
    m.warnings.written = true;
  }
}

void heap_take(Machine& m, std::uint32_t bytes) {
  // Comparing with the room left avoids a sum that could wrap for a huge request; it relies on
  // heap_used staying within heap_limit.
  if (bytes > heap_limit - m.heap_used) runtime_error(m, 203, "heap overflow: the host records would exceed 128000 bytes");
  m.heap_used += bytes;
}

// Giving back more than is counted stops at zero instead of wrapping: 10 returned with 4 in use
// leaves 0.
void heap_give(Machine& m, std::uint32_t bytes) { m.heap_used = bytes > m.heap_used ? 0 : m.heap_used - bytes; }
