// Primitives of the console: feed, cursor, idle and line-wait hints, key macros.
#pragma once

#include "vm/core/codes.h"
#include "vm/core/interp.h"

void bind_console_codes(CodeTable& t);
