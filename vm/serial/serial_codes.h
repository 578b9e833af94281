// Primitives of the serial ports, I/O ports and far memory.
#pragma once

#include "vm/core/codes.h"
#include "vm/core/interp.h"

#define IPS_DECLARE_PRIMITIVE(code, routine, name, effect) void prim_##routine(Machine& m);
SERIAL_CODES(IPS_DECLARE_PRIMITIVE)
#undef IPS_DECLARE_PRIMITIVE

void bind_serial_codes(CodeTable& t);
