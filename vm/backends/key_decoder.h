// Terminal input to PC keystrokes.
//
// Terminals send printable characters as UTF-8 (or single bytes), control
// keys as control codes and the other keys as escape sequences: CSI
// (ESC [ ... final byte) and SS3 (ESC O x) forms, with xterm's modifier
// parameter (1 + Shift 1, Alt 2, Ctrl 4, Meta 8), the Linux console's
// ESC [ [ A..E for F1-F5, and whatever the terminal's terminfo entry names.
// Alt comes as an ESC prefix, and outside a UTF-8 locale also as the meta
// bit (bit 7) of a byte; in a UTF-8 locale a byte that is no UTF-8 is
// dropped and counted, never taken as Alt with a key. Between the markers of
// a bracketed paste (ESC [ 200 ~ and ESC [ 201 ~) every byte is typed text:
// an ESC there is the character 0x1B, never the start of an Alt key.
//
// A lone ESC is the Esc key only when nothing follows within the escape
// delay; a sequence that is not recognised is dropped whole. Time is an
// argument, so the decoder runs the same in tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vm/devices/nanos.h"
#include "vm/devices/key_buffer.h"
#include "vm/devices/pc_keys.h"

constexpr Nanos escape_delay_ns = 25'000'000;

struct TerminalKeyString {
  std::string sequence;
  SpecialKey key;
  int mods;
};

struct KeyDecoder {
  std::string pending;    // bytes of a key not yet complete
  Nanos last_byte = 0;    // when the newest of them came
  bool utf8 = true;       // the terminal sends UTF-8; else bytes with bit 7 are Alt (meta)
  std::vector<TerminalKeyString> strings;  // from terminfo, tried before the built-in forms
  // Typed characters that code page 437 lacks (or cut short): dropped, never
  // typed as another character, and counted for a note at the end.
  std::size_t dropped_characters = 0;
  bool in_paste = false;  // between the markers of a bracketed paste
  std::uint64_t invalid_bytes = 0;  // bytes that were no UTF-8, dropped
};

void key_decoder_add(KeyDecoder& d, std::string sequence, SpecialKey key, int mods);

// Takes bytes that arrived at `now` and appends the keys they finish.
void key_decoder_feed(KeyDecoder& d, std::string_view bytes, Nanos now, std::vector<PcKey>& keys);

// Called when no bytes came: finishes a key whose bytes stopped arriving
// (Esc alone, Alt-[ ) once the escape delay has passed.
void key_decoder_idle(KeyDecoder& d, Nanos now, std::vector<PcKey>& keys);
