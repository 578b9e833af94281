/*
 * Turns keys into the character and scan code pairs that INT 16h delivers. Named keys are looked
 * up in a table by modifier, typed characters get their scan code from their place in a US key
 * row, and Alt combinations carry character code 0. Nothing is kept between calls, so their order
 * does not matter.
 */
#include "vm/devices/pc_keys.h"

#include <array>
#include <cctype>

namespace {

// One key's codes under each modifier. Where a modifier changes nothing the plain code is
// repeated, so pc_special_key needs no fallback.
struct SpecialRow {
  std::string_view name;
  PcKey plain, shift, ctrl, alt;
};

// In SpecialKey order.
constexpr std::array<SpecialRow, 26> special_rows{{
    {"Enter", {0x0D, 0x1C}, {0x0D, 0x1C}, {0x0A, 0x1C}, {0x00, 0x1C}},
    {"Esc", {0x1B, 0x01}, {0x1B, 0x01}, {0x1B, 0x01}, {0x00, 0x01}},
    {"Tab", {0x09, 0x0F}, {0x00, 0x0F}, {0x00, 0x94}, {0x00, 0xA5}},
    {"Bksp", {0x08, 0x0E}, {0x08, 0x0E}, {0x7F, 0x0E}, {0x00, 0x0E}},
    {"Home", {0xE0, 0x47}, {0xE0, 0x47}, {0xE0, 0x77}, {0x00, 0x97}},
    {"Up", {0xE0, 0x48}, {0xE0, 0x48}, {0xE0, 0x8D}, {0x00, 0x98}},
    {"PgUp", {0xE0, 0x49}, {0xE0, 0x49}, {0xE0, 0x84}, {0x00, 0x99}},
    {"Left", {0xE0, 0x4B}, {0xE0, 0x4B}, {0xE0, 0x73}, {0x00, 0x9B}},
    {"Right", {0xE0, 0x4D}, {0xE0, 0x4D}, {0xE0, 0x74}, {0x00, 0x9D}},
    {"End", {0xE0, 0x4F}, {0xE0, 0x4F}, {0xE0, 0x75}, {0x00, 0x9F}},
    {"Down", {0xE0, 0x50}, {0xE0, 0x50}, {0xE0, 0x91}, {0x00, 0xA0}},
    {"PgDn", {0xE0, 0x51}, {0xE0, 0x51}, {0xE0, 0x76}, {0x00, 0xA1}},
    {"Ins", {0xE0, 0x52}, {0xE0, 0x52}, {0xE0, 0x92}, {0x00, 0xA2}},
    {"Del", {0xE0, 0x53}, {0xE0, 0x53}, {0xE0, 0x93}, {0x00, 0xA3}},
    {"F1", {0, 0x3B}, {0, 0x54}, {0, 0x5E}, {0, 0x68}},
    {"F2", {0, 0x3C}, {0, 0x55}, {0, 0x5F}, {0, 0x69}},
    {"F3", {0, 0x3D}, {0, 0x56}, {0, 0x60}, {0, 0x6A}},
    {"F4", {0, 0x3E}, {0, 0x57}, {0, 0x61}, {0, 0x6B}},
    {"F5", {0, 0x3F}, {0, 0x58}, {0, 0x62}, {0, 0x6C}},
    {"F6", {0, 0x40}, {0, 0x59}, {0, 0x63}, {0, 0x6D}},
    {"F7", {0, 0x41}, {0, 0x5A}, {0, 0x64}, {0, 0x6E}},
    {"F8", {0, 0x42}, {0, 0x5B}, {0, 0x65}, {0, 0x6F}},
    {"F9", {0, 0x43}, {0, 0x5C}, {0, 0x66}, {0, 0x70}},
    {"F10", {0, 0x44}, {0, 0x5D}, {0, 0x67}, {0, 0x71}},
    {"F11", {0, 0x85}, {0, 0x87}, {0, 0x89}, {0, 0x8B}},
    {"F12", {0, 0x86}, {0, 0x88}, {0, 0x8A}, {0, 0x8C}},
}};

// The US layout: the keys of each row with their first scan code, unshifted
// and shifted.
struct KeyRow {
  std::uint8_t first_scan;
  // Both strings list the same keys in the same order, because the index found in either is added
  // to first_scan: 's' and 'S' are at index 1 of the row at 0x1E and give 0x1F.
  std::string_view plain, shifted;
};
constexpr KeyRow key_rows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    {0x39, " ", " "},
};

std::uint8_t scan_of_char(char c) {
  for (const KeyRow& r : key_rows) {
    std::size_t i = r.plain.find(c);
    if (i == std::string_view::npos) i = r.shifted.find(c);
    if (i != std::string_view::npos) return static_cast<std::uint8_t>(r.first_scan + i);
  }
  // No key of this layout types the character; callers pass the 0 on as the scan code.
  return 0;
}

}  // namespace

PcKey pc_special_key(SpecialKey k, int mods) {
  // The enumerator is the row index and is not checked, so a new key needs its row at the same
  // position.
  const SpecialRow& r = special_rows[static_cast<std::size_t>(k)];
  // Alt wins over Ctrl, and Ctrl over Shift: Del with Ctrl and Alt gives {0x00, 0xA3}.
  if (mods & mod_alt) return r.alt;
  if (mods & mod_ctrl) return r.ctrl;
  if (mods & mod_shift) return r.shift;
  return r.plain;
}

PcKey pc_char_key(std::uint8_t ch) {
  if (ch >= 1 && ch <= 26 && ch != 0x08 && ch != 0x09 && ch != 0x0D && ch != 0x1B)
    return {ch, scan_of_char(static_cast<char>('a' + ch - 1))};
  if (ch == 0x08) return pc_special_key(SpecialKey::backspace);
  if (ch == 0x09) return pc_special_key(SpecialKey::tab);
  if (ch == 0x0D) return pc_special_key(SpecialKey::enter);
  if (ch == 0x1B) return pc_special_key(SpecialKey::esc);
  return {ch, ch < 0x80 ? scan_of_char(static_cast<char>(ch)) : std::uint8_t{0}};
}

std::optional<PcKey> pc_alt_key(char c) {
  // Alt with a digit has scan codes of its own, not those of the key row: '3' gives 0x7A, where
  // the row would give 0x04.
  if (c >= '1' && c <= '9') return PcKey{0, static_cast<std::uint8_t>(0x78 + (c - '1'))};
  if (c == '0') return PcKey{0, 0x81};
  if (c == '-') return PcKey{0, 0x82};
  if (c == '=') return PcKey{0, 0x83};
  // Alt with a letter ignores Shift; the shifted punctuation has no Alt form.
  char plain = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const KeyRow& r : key_rows) {
    std::size_t i = r.plain.find(plain);
    // Space is in the last row but is turned away here, so Alt with Space returns nullopt.
    if (i != std::string_view::npos && plain != ' ') return PcKey{0, static_cast<std::uint8_t>(r.first_scan + i)};
  }
  return std::nullopt;
}

std::string_view special_key_name(SpecialKey k) { return special_rows[static_cast<std::size_t>(k)].name; }
