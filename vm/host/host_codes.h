// Primitives of the host: files, whole-image load and save, commands, the
// output lines and error reports of script mode, whether a person sees the
// screen.
#pragma once

#include "vm/core/codes.h"
#include "vm/core/interp.h"

void bind_host_codes(CodeTable& t);
// Every code of every subsystem.
void bind_all_codes(CodeTable& t);
