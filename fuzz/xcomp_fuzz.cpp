// Any source compiles, or ends in one fail message; never a crash, a
// sanitizer report or a broken invariant of the outputs.
#include <cstdint>
#include <memory>

#include "xcomp/driver.h"
#include "xcomp/listing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto c = std::make_unique<Compiler>();
  // A macro cycle runs until the expansion budget is spent; at the full
  // 64 MiB one input takes longer than the fuzzer's time limit. A smaller
  // budget takes the same path through the same check.
  c->expansion_budget = std::size_t{1} << 20;
  reader_start(c->reader, std::string(reinterpret_cast<const char*>(data), size));
  const bool ok = compile_source(*c);
  if (ok != c->failure.empty()) __builtin_trap();
  if (!ok) return 0;
  if (!c->stack.empty() || c->here >= image_buffer_size) __builtin_trap();
  Outputs out;
  if (build_outputs(*c, out)) {
    if (out.bin.size() != std::size_t{c->here} + 1u) __builtin_trap();
  } else if (c->failure != "Read from memory outside of Image Buffer attempted.") {
    __builtin_trap();
  }
  return 0;
}
