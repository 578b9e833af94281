#include "vm/serial/serial_codes.h"

#include "vm/machine.h"

void bind_serial_codes(CodeTable& t) {
#define IPS_BIND(code, routine, name, effect) t[code] = prim_##routine;
  SERIAL_CODES(IPS_BIND)
#undef IPS_BIND
}

#define IPS_STUB(code, routine, name, effect) \
  void prim_##routine(Machine&) {}
SERIAL_CODES(IPS_STUB)
#undef IPS_STUB

void serial_pump(Machine&) {}

// Until the UART driver and the block formats land: no ports, nothing to open.
void uart_init(Machine&) {}
PortRecord* port_record(Machine&, int) { return nullptr; }
void port_open(Machine&, int) {}
void formats_init(Machine&) {}
