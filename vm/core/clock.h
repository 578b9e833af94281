// The IPS clock, day counter and stopwatches: kept in the Image, advanced by
// clock_tick once per tick (20 ms).
#pragma once

struct Machine;

struct Clock {};

void clock_tick(Machine& m);
void set_clock_from_dos(Machine& m);
