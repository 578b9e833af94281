#include <cstdio>
#include <cstdlib>

#include "vm/machine.h"

void runtime_error(Machine& m, int number, const Text& why) {
  if (m.on_runtime_error) m.on_runtime_error(m, number, why);
  exit_chain_run(m.exit_chain, m);
  std::fflush(stdout);
  std::printf("Runtime error %03d at %04X:%04X.\r\n", number, m.image_segment, m.interp.ip);
  std::fflush(stdout);
  if (!why.empty()) std::fprintf(stderr, "quillon: %s\n", why.c_str());
  std::exit(number);
}

void heap_take(Machine& m, std::uint32_t bytes) {
  if (bytes > heap_limit - m.heap_used) runtime_error(m, 203, "heap overflow: the host records would exceed 128000 bytes");
  m.heap_used += bytes;
}

void heap_give(Machine& m, std::uint32_t bytes) { m.heap_used = bytes > m.heap_used ? 0 : m.heap_used - bytes; }
