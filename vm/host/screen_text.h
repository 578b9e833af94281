// The screen as UTF-8 text, for --print-screen.
#pragma once

#include <cstdint>
#include <string>

#include "vm/host/options.h"

struct Machine;

// The IPS screen (16 rows of 64 characters, the inverse bit dropped as the
// window drops it) or the whole 80 x 25 text screen, one line per row, each
// row without its trailing blanks; characters in code page 437.
std::string screen_text(Machine& m, PrintScreen which);

// What the screen shows for a character code: its code page 437 glyph, code
// 0 (which has none) as a blank.
char32_t screen_glyph(std::uint8_t code);
// The character as UTF-8, after the text.
void append_utf8(std::string& out, char32_t c);
