// Keys typed on the page, for the front end's next tick.
#pragma once

#include "vm/devices/key_buffer.h"

void page_key(PcKey k);
// Alt-X was typed: the machine ends at its next tick.
bool page_ended_by_alt_x();
