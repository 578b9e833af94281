// Extended arithmetic: 32-bit multiply, divide, add and subtract, and the
// vector transforms.
#include "vm/core/primitives.h"
#include "vm/machine.h"

void prim_umul(Machine&) {}
void prim_udiv(Machine&) {}
void prim_add32(Machine&) {}
void prim_sub32(Machine&) {}
void prim_vector_transform(Machine&) {}
void prim_rotation_transform(Machine&) {}
