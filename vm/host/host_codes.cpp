/*
 * Fills a code table with the primitives of all four subsystems: core, console, serial and the
 * host's own.
 */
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
