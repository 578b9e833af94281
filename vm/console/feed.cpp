#include "vm/console/feed.h"

#include "vm/console/console_codes.h"
#include "vm/machine.h"

void feed_tick(Machine&) {}
void close_feed(Machine&) {}
void prim_feed_close(Machine&) {}
void prim_feed_open(Machine&) {}
