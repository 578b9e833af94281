/*
 * Builds every result as a new string and holds it to the 255-character limit, mostly by passing
 * through make_text. The name-code step stands apart and works on bits alone.
 */
#include "common/text.h"

#include <algorithm>

Text make_text(std::string_view s) { return Text(s.substr(0, text_max)); }

Text left_part(std::string_view s, int n) {
  // The cast takes the count modulo 256: 258 keeps 2 characters.
  std::size_t count = static_cast<std::uint8_t>(n);
  if (count < s.size()) return Text(s.substr(0, count));
  return make_text(s);
}

Text right_part(std::string_view s, int n) {
  std::size_t count = static_cast<std::uint8_t>(n);
  if (count < s.size()) return Text(s.substr(s.size() - count));
  return make_text(s);
}

Text trim_left(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return make_text(s.substr(i));
}

Text trim_right(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return make_text(s.substr(0, n));
}

Text trim(std::string_view s) { return trim_right(trim_left(s)); }

Text upper_case(std::string_view s) {
  Text t = make_text(s);
  for (char& c : t)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return t;
}

char first_char(std::string_view s) { return s.empty() ? '\0' : s[0]; }

Text repeat_char(char c, int n) { return Text(static_cast<std::uint8_t>(n), c); }

Text int_to_text(std::uint16_t n) { return std::to_string(n); }

Text zero_padded(std::uint16_t n, int width) {
  // Cuts from the left when the number is too long: 1234 at width 2 gives "34".
  return right_part(repeat_char('0', width) + int_to_text(n), width);
}

std::uint32_t name_code_step(std::uint32_t s, std::uint8_t c) {
  s &= 0xFFFFFF;
  std::uint32_t f = (c ^ s ^ (s >> 1) ^ (s >> 2) ^ (s >> 7)) & 0xFF;
  // Shifts seven bits out at the bottom; the low seven bits of f arrive in bits 17 to 23, and its
  // top bit lands in bit 24 and is masked off.
  return ((s | (f << 24)) >> 7) & 0xFFFFFF;
}
