// Primitives of the serial ports, I/O ports and far memory.
#pragma once

#include "vm/core/codes.h"
#include "vm/core/interp.h"

void bind_serial_codes(CodeTable& t);
