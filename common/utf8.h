// UTF-8 decoding, for terminal input and key scripts.
#pragma once

#include <cstddef>
#include <string_view>

// Decodes the character at s[i]: returns its length in bytes, 0 when the bytes
// there are not UTF-8, and -1 (as a size, npos) when they are cut short.
constexpr std::size_t utf8_short = static_cast<std::size_t>(-1);

inline std::size_t utf8_decode(std::string_view s, std::size_t i, char32_t& c) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0) return 0;
  c = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
  for (std::size_t k = 1; k < n; ++k) {
    if (i + k >= s.size()) return utf8_short;
    unsigned char t = static_cast<unsigned char>(s[i + k]);
    if ((t >> 6) != 2) return 0;
    c = c << 6 | (t & 0x3Fu);
  }
  if ((n == 2 && c < 0x80) || (n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF))) return 0;
  return n;
}
