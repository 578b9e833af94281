// The screen window: SCREEN shown in a frame on the 80 x 25 text screen.
//
// SCREEN address a sits at column 9 + a % 64, row 5 + a / 64 (1-based). A
// SCREEN byte shows its low seven bits as the character; bit 7 set shows it
// in the inverse attribute (the editor's cursor, marked words).
#pragma once

#include <cstdint>

#include "common/text.h"
#include "vm/core/image.h"

struct Machine;

struct Console {
  std::uint8_t fg_colour = 7;
  std::uint8_t bg_colour = 0;
  Text version_text = " Ver:1.0.0 ";
  std::uint8_t* video = nullptr;  // the 4000 bytes of video memory
  bool cursor_visible = true;
  std::uint8_t cursor_start = 0x0B;  // scan lines of the hardware cursor
  std::uint8_t cursor_end = 0x0C;
  // Gives the terminal back at exit, so the credit lines land on it.
  void (*end_display)(Machine& m) = nullptr;
  bool write_credits = true;  // in-process machines write nothing to standard output
  // Standard output carries the transcript of script mode alone: no credit
  // lines, and a run-time error's report line goes to standard error.
  bool transcript_on_stdout = false;
};

inline std::uint8_t normal_attribute(const Console& c) {
  return static_cast<std::uint8_t>(c.bg_colour << 4 | c.fg_colour);
}
inline std::uint8_t inverse_attribute(const Console& c) {
  return static_cast<std::uint8_t>((c.fg_colour & 7) << 4 | c.bg_colour);
}

void console_init(Machine& m);
void write_cell(Console& c, Addr a, std::uint8_t b);
void write_text_at(Console& c, int x, int y, const Text& text);
void clear_screen(Console& c);
void set_cursor_visible(Console& c, bool visible);
void draw_frame(Console& c);
void console_exit(Machine& m);

// The two credit lines that console_exit writes to standard output.
extern const char* const credit_lines[2];
