// Primitives of the console: feed, cursor, idle hint, key macros.
#pragma once

#include "vm/core/codes.h"
#include "vm/core/interp.h"

#define IPS_DECLARE_PRIMITIVE(code, routine, name, effect) void prim_##routine(Machine& m);
CONSOLE_CODES(IPS_DECLARE_PRIMITIVE)
#undef IPS_DECLARE_PRIMITIVE

void bind_console_codes(CodeTable& t);
