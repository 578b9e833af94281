// The IPS clock, day counter and stopwatches: kept in the Image, advanced by
// clock_tick once per tick (20 ms).
#pragma once

#include "common/text.h"
#include "vm/backends/dos_clock.h"

struct Machine;
struct Console;

struct Clock {
  // Writes a text at (column, row) of the PC screen. The window installs it;
  // until then the clock is kept but not shown.
  void (*show)(Console& c, int x, int y, const Text& text) = nullptr;
};

// Where the clock is shown: the bottom line of the window frame.
constexpr int clock_column = 53;
constexpr int clock_row = 21;

void clock_tick(Machine& m);
// The clock as shown: " 8095 07:05:09.42 ".
Text clock_text(Machine& m);
// Sets CLK_DAYS, then the time, from the local date and time, as UTC by utc_offset.
void set_clock_from_dos(Machine& m);
void set_clock_from(Machine& m, const DosDate& date, const DosTime& time);
