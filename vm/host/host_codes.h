// Primitives of the host: files, whole-image load and save, commands.
#pragma once

#include "vm/core/codes.h"
#include "vm/core/interp.h"

#define IPS_DECLARE_PRIMITIVE(code, routine, name, effect) void prim_##routine(Machine& m);
HOST_CODES(IPS_DECLARE_PRIMITIVE)
#undef IPS_DECLARE_PRIMITIVE

void bind_host_codes(CodeTable& t);
// Every code of every subsystem.
void bind_all_codes(CodeTable& t);
