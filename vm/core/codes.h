// quillon's side of the code list (common/codes.h): a primitive for every
// row, and the binding of one subsystem's rows into the code table.
#pragma once

#include "common/codes.h"
#include "vm/core/interp.h"

#define IPS_DECLARE_PRIMITIVE(number, routine, name, kernel_name, effect, operand, path, part) void prim_##routine(Machine& m);
IPS_CODES(IPS_DECLARE_PRIMITIVE)
#undef IPS_DECLARE_PRIMITIVE

// Stores the primitive of every row of `part` at its number. Each subsystem
// binds its own part, so the core links none of the others' primitives.
template <CodePart part>
void bind_code_part(CodeTable& t) {
#define IPS_BIND(number, routine, name, kernel_name, effect, operand, path, row_part) \
  if constexpr (CodePart::row_part == part) t[number] = prim_##routine;
  IPS_CODES(IPS_BIND)
#undef IPS_BIND
}
