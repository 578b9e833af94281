// Runs an arbitrary kernel image for a bounded number of steps: whatever the
// bytes, the machine must stay inside its Image and memory.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "vm/console/console_codes.h"
#include "vm/core/primitives.h"
#include "vm/host/startup.h"
#include "vm/machine.h"
#include "vm/serial/serial_codes.h"

namespace {

struct RuntimeErrorSeen {};

void catch_runtime_error(Machine&, int, const Text&) { throw RuntimeErrorSeen{}; }

// The host codes are left out: they run shell commands and write files.
void bind_fuzz_codes(CodeTable& t) {
  bind_core_codes(t);
  bind_console_codes(t);
  bind_serial_codes(t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Wiring w = in_process_wiring("NOBIOS=TRUE\r\n");
  w.on_runtime_error = catch_runtime_error;
  OwnedMachine owner = wired_machine(w);
  Machine& m = *owner;
  std::memcpy(m.image.bytes, data, size < 65536 ? size : 65536);
  fill_code_table(m.interp.code_table, bind_fuzz_codes);
  m.interp.ip = BOOT_ADDR;
  try {
    run_steps(m, 5000);
  } catch (const RuntimeErrorSeen&) {
  }
  return 0;
}
