// Text helpers shared by quillon and brandle.
//
// A Text is a string of at most 255 8-bit characters; an operation that would
// make a longer text keeps the first 255. Counts given to these helpers are
// taken modulo 256, so a count of -1 means 255.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

using Text = std::string;

constexpr std::size_t text_max = 255;

Text make_text(std::string_view s);  // keeps the first 255 characters
Text left_part(std::string_view s, int n);
Text right_part(std::string_view s, int n);
Text trim_left(std::string_view s);  // blanks are 0x20 only, never tabs
Text trim_right(std::string_view s);
Text trim(std::string_view s);
Text upper_case(std::string_view s);
char first_char(std::string_view s);  // 0 for the empty text
Text repeat_char(char c, int n);
Text int_to_text(std::uint16_t n);
Text zero_padded(std::uint16_t n, int width);

// The name-code state is a 24-bit shift register. One step feeds one
// character of a name into it; both the VM's name-code primitive and the
// cross-compiler's dictionary headers are built from this one round.
std::uint32_t name_code_step(std::uint32_t state, std::uint8_t c);

// The initial state shared by brandle and the kernels it compiles
// (0x57, 0xCE, 0x8D in bits 16-23, 8-15, 0-7).
constexpr std::uint32_t name_code_initial = 0x57CE8D;
