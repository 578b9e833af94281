// Code page 437, the character set of the PC text screen, in Unicode.
#pragma once

#include <cstdint>

// The glyph of each of the 256 codes; 0x00 shows as a blank.
extern const char32_t cp437_unicode[256];

// One ASCII character standing for each code where the terminal cannot show
// the glyphs: lines and corners as - | +, blocks as #, letters without accents.
extern const char cp437_ascii[257];

// The code of a Unicode character in code page 437, or -1 when it has none.
// The glyphs of 0x08 and 0x0D are not taken: typed, they would act as
// Backspace and Enter.
int cp437_from_unicode(char32_t c);
