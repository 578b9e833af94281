// The keyboard reader, the line editor over SCREEN and the key macros.
//
// Keystrokes wait in the BIOS keyboard buffer between ticks. Once a tick the
// editor takes every waiting keystroke: ordinary keys are typed into SCREEN
// at the cursor, the cursor block edits, Enter submits the text before the
// cursor (INPUT_END), Alt-X ends the machine and other extended keys type
// the key macro that the kernel bound to them.
//
// Three extended keys that the kernel has bound no macro to act for the
// host: PgUp and PgDn walk back and forth through the lines submitted with
// Enter, typing the one recalled into the emptied input area, and Ctrl-End
// empties the input area. These three and the recording of lines use the
// kernel's own input start, as Home does; the macros keep 0x200.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vm/console/program_keys.h"
#include "vm/console/typing.h"
#include "vm/core/image.h"
#include "vm/devices/key_buffer.h"

struct Machine;

struct KeyMacro {
  std::uint8_t scan_code = 0;
  Text text;
  KeyMacro* next = nullptr;
};

// What one macro node counts against the host heap: its PC record of a scan
// code byte, a 256-byte text and a 4-byte link.
constexpr std::uint32_t key_macro_heap_bytes = 1 + 256 + 4;

// The texts submitted with Enter, oldest first, for PgUp and PgDn.
struct LineRecall {
  std::vector<std::string> lines;
  std::size_t position = 0;  // the line shown; lines.size(): past the newest
};

constexpr std::size_t recall_limit = 500;

struct Keyboard {
  Addr cursor_pos = INPUT_AREA;  // SCREEN address of the editor cursor
  Addr feed_pos = 0;             // just past the last text the feed placed
  std::uint8_t insert_mode = 1;
  bool scan_pending = false;     // second half of an extended key is waiting
  std::uint8_t pending_scan = 0;
  KeyMacro* macro_list = nullptr;  // newest first
  KeyBuffer buffer;                // the BIOS keyboard buffer
  Typing typing;                   // keys waiting on the host side to go into it
  ProgramKeys program;             // a running program's own key words
  LineRecall recall;
  // Where the kernel's own input begins, for recall and Ctrl-End: the
  // remote's status rows lie in the lower half above it. Every kernel puts
  // the cursor there at boot, so the first cursor it sets after the load
  // tells it, unless the command line named it.
  Addr input_start = INPUT_AREA;
  bool input_start_known = false;
};

// Scan codes of the editing keys and the stop key.
constexpr std::uint8_t scan_home = 0x47, scan_up = 0x48, scan_left = 0x4B, scan_right = 0x4D, scan_end = 0x4F,
                       scan_down = 0x50, scan_insert = 0x52, scan_delete = 0x53, scan_alt_x = 0x2D;
// The host's keys where no macro is bound to them.
constexpr std::uint8_t scan_page_up = 0x49, scan_page_down = 0x51, scan_ctrl_end = 0x75;

// Whether the key, taken by the editor now, would submit text: Enter, or an
// extended key that is no editing key and has a macro bound.
bool key_submits(const Machine& m, PcKey k);

bool key_available(Machine& m);
std::uint8_t read_key(Machine& m);
void input_ready_test(Machine& m);
void edit_keys(Machine& m);
void release_macros(Machine& m);
// At the kernel load: the input starts at `fixed` (the command line's), or,
// for -1, where the kernel first puts the cursor (0x200 until then).
void reset_input_start(Keyboard& kb, int fixed);
