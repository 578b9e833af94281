// The primitives of the machine itself: threading, stacks, arithmetic, memory,
// the text-interpreter support and the extended arithmetic.
#pragma once

#include "vm/core/codes.h"
#include "vm/core/interp.h"

// Stores the core's primitives into t.
void bind_core_codes(CodeTable& t);
