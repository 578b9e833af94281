// The primitives of the machine itself: threading, stacks, arithmetic, memory,
// the text-interpreter support and the extended arithmetic.
#pragma once

#include "vm/core/codes.h"
#include "vm/core/interp.h"

#define IPS_DECLARE_PRIMITIVE(code, routine, name, effect) void prim_##routine(Machine& m);
CORE_CODES(IPS_DECLARE_PRIMITIVE)

// Stores the primitives of CORE_CODES into t.
void bind_core_codes(CodeTable& t);
