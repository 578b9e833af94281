// Code page 437, the character set of the PC text screen, in Unicode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The glyph of each of the 256 codes; 0x00 shows as a blank.
extern const char32_t cp437_unicode[256];

// One ASCII character standing for each code where the terminal cannot show
// the glyphs: lines and corners as - | +, blocks as #, letters without accents.
extern const char cp437_ascii[257];

// The code of a Unicode character in code page 437, or -1 when it has none.
// The glyphs of 0x08 and 0x0D are not taken: typed, they would act as
// Backspace and Enter.
int cp437_from_unicode(char32_t c);

// What the user is told of a character that has no code: the character as
// written, in UTF-8, and its number ("the character € (U+20AC) is not in
// code page 437").
std::string cp437_missing(std::string_view written, char32_t c);
