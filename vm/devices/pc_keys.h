// The enhanced PC keyboard's codes: what INT 16h function 10h returns for a
// key, as character code and scan code.
//
// Ordinary keys give their character and the scan code of the key (US
// layout); Ctrl with a letter gives the control character. Extended keys
// give character 0x00, or 0xE0 for the separate cursor block, and a scan
// code that tells the key and its Shift, Ctrl or Alt form apart. The table
// is in docs/keys.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vm/devices/key_buffer.h"

enum class SpecialKey : std::uint8_t {
  enter, esc, tab, backspace,
  home, up, page_up, left, right, end, down, page_down, insert, del,
  f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
};

enum KeyModifier : int { mod_shift = 1, mod_alt = 2, mod_ctrl = 4 };

// The codes of a special key with modifiers (Alt wins over Ctrl, Ctrl over
// Shift, as the BIOS reports only one form).
PcKey pc_special_key(SpecialKey k, int mods = 0);

// An ordinary character (code page 437 code) as typed, with the scan code
// of its key where the US layout has one, else 0.
PcKey pc_char_key(std::uint8_t ch);

// Alt with an ASCII character: letters, digits and the punctuation keys;
// nothing for characters that no key gives with Alt.
std::optional<PcKey> pc_alt_key(char c);

// The name of a special key as key scripts write it ("Enter", "PgUp", "F11").
std::string_view special_key_name(SpecialKey k);
