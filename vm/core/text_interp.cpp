// Support for a kernel's text interpreter: name scan, name-code step and
// dictionary search.
#include "vm/core/primitives.h"
#include "vm/machine.h"

void prim_name_code(Machine&) {}
void prim_dict_search(Machine&) {}
void prim_name_scan(Machine&) {}
