// The text-file input feed: a text file typed into INPUT_AREA row by row.
//
// Once a tick, while the kernel asks for lines (FEED_REQUEST = 1) and no
// submitted input is waiting (INPUT_READY = 0), the feed blanks INPUT_AREA,
// places up to eight lines of the file as 64-character rows and submits them
// through INPUT_END, as Enter does for typed text.
#pragma once

#include <cstdint>

#include "vm/backends/dos_file.h"

struct Machine;

struct Feed {
  bool feed_open = false;
  DosHandle file = no_dos_handle;
  // The file is read one byte at a time; this buffer only saves host calls.
  std::uint8_t buffer[512] = {};
  std::uint32_t next = 0;
  std::uint32_t length = 0;
  bool at_end = false;  // end of file or a read error: nothing more comes
};

// The characters of a name that name the file; a longer name opens nothing.
constexpr std::size_t feed_name_length = 79;

void feed_tick(Machine& m);
void close_feed(Machine& m);
