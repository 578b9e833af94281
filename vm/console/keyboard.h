// The keyboard reader, the line editor over SCREEN and the key macros.
#pragma once

#include <cstdint>

#include "vm/core/image.h"

struct Machine;

struct KeyMacro {
  std::uint8_t scan_code = 0;
  Text text;
  KeyMacro* next = nullptr;
};

struct Keyboard {
  Addr cursor_pos = INPUT_AREA;  // SCREEN address of the editor cursor
  Addr feed_pos = 0;             // just past the last text the feed placed
  std::uint8_t insert_mode = 1;
  bool scan_pending = false;     // second half of an extended key is waiting
  std::uint8_t pending_scan = 0;
  KeyMacro* macro_list = nullptr;  // newest first
};

void input_ready_test(Machine& m);
void edit_keys(Machine& m);
void release_macros(Machine& m);
