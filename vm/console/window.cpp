/*
 * Draws the screen window straight into video memory as character and attribute pairs.
 * console_init takes the video pointer and installs the hooks through which SCREEN writes and the
 * clock text arrive. Colours are read at each write, so a colour change affects only cells written
 * later. console_exit, run from the exit chain, clears the display and hands it back.
 */
#include "vm/console/window.h"

#include "vm/machine.h"

const char* const credit_lines[2] = {
    "IPS kernels: threaded-code systems in the IPS language.",
    "quillon: the IPS virtual machine for Linux; brandle: its IPS-X cross compiler.",
};

static void screen_hook(void* ctx, Addr a, std::uint8_t b) { write_cell(*static_cast<Console*>(ctx), a, b); }

void console_init(Machine& m) {
  Console& c = m.console;
  c.video = video_memory(m.memory);
  m.image.screen_write_hook = screen_hook;
  m.image.screen_ctx = &c;
  m.clock.show = write_text_at;
  set_cursor_visible(c, false);
  m.keyboard.scan_pending = false;
  exit_chain_register(m.exit_chain, console_exit);
}

void write_cell(Console& c, Addr a, std::uint8_t b) {
  // Zero-based row and column, two bytes a cell: a = 65 gives row 5, column 9, so offset (5 * 80 +
  // 9) * 2 = 818.
  std::uint8_t* cell = c.video + ((4 + a / 64) * video_columns + 8 + a % 64) * 2;
  cell[0] = b & 0x7F;
  cell[1] = (b & 0x80) ? inverse_attribute(c) : normal_attribute(c);
}

void write_text_at(Console& c, int x, int y, const Text& text) {
  // Video memory is linear: a text that runs past column 80 goes on in the
  // next row; nothing runs past the last cell.
  std::uint32_t cell = static_cast<std::uint32_t>((y - 1) * video_columns + (x - 1));
  for (char ch : text) {
    // The index is unsigned, so a position before the first cell wraps to a huge value and stops
    // here too.
    if (cell >= video_columns * video_rows) break;
    c.video[cell * 2] = static_cast<std::uint8_t>(ch);
    c.video[cell * 2 + 1] = normal_attribute(c);
    ++cell;
  }
}

void clear_screen(Console& c) {
  for (std::uint32_t i = 0; i < video_bytes; i += 2) {
    c.video[i] = 0x20;
    c.video[i + 1] = normal_attribute(c);
  }
}

void set_cursor_visible(Console& c, bool visible) {
  // INT 10h function 01h: CH = 0x0B shows scan lines 11-12, CH = 0x20 hides.
  c.cursor_start = visible ? 0x0B : 0x20;
  c.cursor_end = 0x0C;
  c.cursor_visible = visible;
}

void draw_frame(Console& c) {
  c.fg_colour = 15;
  c.bg_colour = 0;
  clear_screen(c);
  // Set after clearing, so the area around the frame keeps background 0 and only the frame and its
  // inside get 1.
  c.bg_colour = 1;
  const char h = '\xC4', v = '\xB3';
  write_text_at(c, 8, 4, Text(1, '\xDA') + h + " Corwent K-4410 IPS Computer " + Text(34, h) + '\xBF');
  for (int y = 5; y <= 20; ++y) write_text_at(c, 8, y, Text(1, v) + Text(64, '\x14') + v);
  const Text& vt = c.version_text;
  // Keeps the bottom line at 66 cells like the others: an 11-character version text leaves 52 fill
  // characters. A text over 63 gets none and pushes the corner right.
  int fill = 63 - static_cast<int>(vt.size());
  write_text_at(c, 8, 21, Text(1, '\xC0') + h + vt + Text(fill > 0 ? static_cast<std::size_t>(fill) : 0, h) + '\xD9');
}

void console_exit(Machine& m) {
  Console& c = m.console;
  c.fg_colour = 7;
  c.bg_colour = 0;
  if (c.video) clear_screen(c);
  if (c.end_display) c.end_display(m);
  if (c.write_credits && !c.transcript_on_stdout) {
    std::printf("%s\n%s\n\n", credit_lines[0], credit_lines[1]);
    std::fflush(stdout);
  }
  set_cursor_visible(c, true);
}
