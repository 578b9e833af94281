// The text-file input feed: a text file typed into INPUT_AREA row by row.
#pragma once

struct Machine;

struct Feed {
  bool feed_open = false;
};

void feed_tick(Machine& m);
void close_feed(Machine& m);
