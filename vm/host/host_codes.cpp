#include "vm/host/host_codes.h"

#include "vm/console/console_codes.h"
#include "vm/core/primitives.h"
#include "vm/machine.h"
#include "vm/serial/serial_codes.h"

void bind_host_codes(CodeTable& t) { bind_code_part<CodePart::host>(t); }

void bind_all_codes(CodeTable& t) {
  bind_core_codes(t);
  bind_console_codes(t);
  bind_serial_codes(t);
  bind_host_codes(t);
}

// The kernel's output lines and error reports: nothing is kept of them yet.
void prim_output_line(Machine& m) {
  ps_pop(m.image);
  ps_pop(m.image);
  ps_pop(m.image);
}

void prim_error_report(Machine& m) {
  for (int i = 0; i < 5; ++i) ps_pop(m.image);
}
