#include "vm/core/clock.h"

#include "vm/machine.h"

void clock_tick(Machine&) {}
void set_clock_from_dos(Machine&) {}
