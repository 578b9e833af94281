/*
 * Turns display memory into UTF-8 lines: screen_text picks the source and its layout, append_row
 * masks and trims each row, and screen_glyph and append_utf8 turn each code into output bytes.
 */
#include "vm/host/screen_text.h"

#include "vm/devices/cp437.h"
#include "vm/machine.h"

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Three bytes reach only U+FFFF, so c must not exceed that; U+2588 becomes E2 96 88.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

char32_t screen_glyph(std::uint8_t code) { return code == 0 ? U' ' : cp437_unicode[code]; }

namespace {

void append_row(std::string& out, const std::uint8_t* codes, std::size_t count, std::size_t stride, std::uint8_t mask) {
  // Trimming compares masked glyphs, so code 0, and under mask 0x7F also 0x80 and 0xA0, count as
  // blanks; an all-blank row still yields its newline.
  std::size_t end = count;
  while (end > 0 && screen_glyph(codes[(end - 1) * stride] & mask) == U' ') --end;
  for (std::size_t i = 0; i < end; ++i) append_utf8(out, screen_glyph(codes[i * stride] & mask));
  out += '\n';
}

}  // namespace

std::string screen_text(Machine& m, PrintScreen which) {
  std::string out;
  if (which == PrintScreen::full) {
    const std::uint8_t* video = video_memory(m.memory);
    // Each cell is a character byte and an attribute byte, hence stride 2: row 1 starts at byte
    // 160.
    for (int row = 0; row < video_rows; ++row)
      append_row(out, video + row * video_columns * 2, video_columns, 2, 0xFF);
  } else if (which == PrintScreen::ips && m.image.bytes) {
    for (Addr row = 0; row < 16; ++row) append_row(out, m.image.bytes + row * 64, 64, 1, 0x7F);
  }
  return out;
}
