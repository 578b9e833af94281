#include "vm/console/keyboard.h"

#include "vm/console/console_codes.h"
#include "vm/machine.h"

void input_ready_test(Machine&) {}
void edit_keys(Machine&) {}
void release_macros(Machine&) {}
void prim_set_cursor(Machine&) {}
void prim_define_macro(Machine&) {}
void prim_idle(Machine&) {}
