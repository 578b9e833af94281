// The BIOS event wait in a browser: the page's Worker has one thread, so no
// timer thread posts the flag and the idle hint cannot sleep. The event
// timer device keeps the pending interval; the machine's run (page_machine.cpp)
// posts it when the browser's clock has passed its deadline, and the idle
// hint asks the interpreter loop to return, so that the Worker waits for
// the deadline (or a key) in the browser's own timer.
#pragma once

#include "vm/backends/event_wait.h"

// The loop's flag that the idle hint sets; the run clears it.
void event_wait_attach_loop(EventWait& w, bool* return_requested);

// Posts a pending interval whose deadline has passed; true if one did.
bool event_wait_post_due(EventWait& w, Nanos now);

// How long the Worker may wait before the pending interval posts (0: it is
// due), at most `limit`.
Nanos event_wait_time_left(const EventWait& w, Nanos now, Nanos limit);
