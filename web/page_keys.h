// Keys typed on the page, for the front end's next tick.
#pragma once

#include "vm/devices/key_buffer.h"

struct Machine;

void page_key(PcKey k);
// The keys typed on the page so far go to the kernel's typing queue.
void page_type_keys(Machine& m);
// While the monitor is open: hands it the keys typed since the last call
// and shows what it drew; true once the machine runs on (or is to end:
// Alt-X).
bool page_monitor_keys(Machine& m);
// Alt-X was typed: the machine ends at its next tick.
bool page_ended_by_alt_x();
