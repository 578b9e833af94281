/*
 * Turns a terminal's byte stream into PC keystrokes. New bytes join the pending text, and decode()
 * takes one key at a time off its front, asking helpers that report what kind of key stands there
 * and how many bytes it uses. A helper that cannot decide yet asks for more, and the bytes stay
 * pending. key_decoder_feed lets unfinished keys wait, while key_decoder_idle, once the escape
 * delay has passed, makes the same helpers settle for what is there. A caller must therefore keep
 * calling key_decoder_idle after a feed, or a lone Esc never comes out.
 */
#include "vm/backends/key_decoder.h"

#include <cctype>

#include "vm/devices/cp437.h"
#include "common/utf8.h"

namespace {

constexpr char esc = '\x1B';

// A key found at the front of the pending bytes.
struct Decoded {
  // need_more leaves the pending bytes alone; none and invalid both use up bytes without a key,
  // but only invalid is counted in invalid_bytes.
  enum Kind { need_more, none, invalid, special, pc } kind = none;
  std::size_t length = 0;
  SpecialKey key = SpecialKey::esc;
  int mods = 0;
  PcKey code;
};

Decoded make(Decoded::Kind kind, std::size_t n) {
  Decoded d;
  d.kind = kind;
  d.length = n;
  return d;
}
Decoded need_more() { return make(Decoded::need_more, 0); }
Decoded dropped(std::size_t n) { return make(Decoded::none, n); }
Decoded special(std::size_t n, SpecialKey k, int mods = 0) {
  Decoded d = make(Decoded::special, n);
  d.key = k;
  d.mods = mods;
  return d;
}
// A character without a PC key still uses up its bytes, so decode() moves past it.
Decoded pc(std::size_t n, std::optional<PcKey> k) {
  if (!k) return dropped(n);
  Decoded d = make(Decoded::pc, n);
  d.code = *k;
  return d;
}

// xterm's modifier parameter: 1 + Shift 1, Alt 2, Ctrl 4, Meta 8 (taken as Alt).
int modifiers(int param) {
  // A missing field arrives as 0, and 1 means no modifier. Parameter 6 gives bits 5, which is
  // Shift and Ctrl; the mask 10 tests Alt (2) and Meta (8) together.
  if (param < 2) return 0;
  int bits = param - 1;
  return (bits & 1 ? mod_shift : 0) | (bits & 10 ? mod_alt : 0) | (bits & 4 ? mod_ctrl : 0);
}

std::optional<SpecialKey> letter_key(char final) {
  switch (final) {
    case 'A': return SpecialKey::up;
    case 'B': return SpecialKey::down;
    case 'C': return SpecialKey::right;
    case 'D': return SpecialKey::left;
    case 'H': return SpecialKey::home;
    case 'F': return SpecialKey::end;
    case 'P': return SpecialKey::f1;
    case 'Q': return SpecialKey::f2;
    case 'R': return SpecialKey::f3;
    case 'S': return SpecialKey::f4;
    default: return std::nullopt;
  }
}

// The numbers skip 16 and 22, so the function keys need a table rather than arithmetic on n.
std::optional<SpecialKey> tilde_key(int n) {
  switch (n) {
    case 1: case 7: return SpecialKey::home;
    case 2: return SpecialKey::insert;
    case 3: return SpecialKey::del;
    case 4: case 8: return SpecialKey::end;
    case 5: return SpecialKey::page_up;
    case 6: return SpecialKey::page_down;
    case 11: return SpecialKey::f1;
    case 12: return SpecialKey::f2;
    case 13: return SpecialKey::f3;
    case 14: return SpecialKey::f4;
    case 15: return SpecialKey::f5;
    case 17: return SpecialKey::f6;
    case 18: return SpecialKey::f7;
    case 19: return SpecialKey::f8;
    case 20: return SpecialKey::f9;
    case 21: return SpecialKey::f10;
    case 23: return SpecialKey::f11;
    case 24: return SpecialKey::f12;
    default: return std::nullopt;
  }
}

// Numbers of a parameter string "1;5"; empty fields give 0. False for the
// private forms (with < = > ?).
bool parameters(std::string_view s, std::vector<int>& out) {
  // The list starts with one 0, so p[0] and p.back() exist even for an empty string. Values stop
  // at 10000, which keeps a long run of digits from overflowing the int.
  out.assign(1, 0);
  for (char c : s) {
    if (c == ';') out.push_back(0);
    else if (c >= '0' && c <= '9') out.back() = std::min(out.back() * 10 + (c - '0'), 10000);
    else return false;
  }
  return true;
}

Decoded csi_key(std::size_t n, std::string_view params, char final) {
  std::vector<int> p;
  if (!parameters(params, p)) return dropped(n);
  // The modifier is the second parameter: ESC [ 1 ; 5 C gives {1, 5}, which is Right with Ctrl.
  int mods = p.size() > 1 ? modifiers(p[1]) : 0;
  if (final == '~') {
    if (auto k = tilde_key(p[0])) return special(n, *k, mods);
    return dropped(n);
  }
  if (final == 'Z') return special(n, SpecialKey::tab, mod_shift);
  if (auto k = letter_key(final)) return special(n, *k, mods);
  return dropped(n);
}

Decoded ss3_key(std::size_t n, std::string_view params, char final) {
  std::vector<int> p;
  if (!parameters(params, p)) return dropped(n);
  // Taking the last parameter accepts both ESC O 5 P and ESC O 1 ; 5 P as Ctrl-F1.
  int mods = modifiers(p.back());
  if (auto k = letter_key(final)) return special(n, *k, mods);
  if (final == 'M') return special(n, SpecialKey::enter, mods);
  // The numeric keypad in application mode.
  static constexpr std::string_view keypad = "*+,-./0123456789";
  // The final letters j to y index the 16 keypad characters: 'p' is 6 places after 'j' and gives
  // '0'.
  if (final >= 'j' && final <= 'y') return pc(n, pc_char_key(static_cast<std::uint8_t>(keypad[final - 'j'])));
  if (final == 'X') return pc(n, pc_char_key('='));
  return dropped(n);
}

// One character typed with Alt (ESC prefix or meta bit).
Decoded alt_char(std::size_t n, char c) {
  switch (c) {
    case 0x7F: case 0x08: return special(n, SpecialKey::backspace, mod_alt);
    case 0x0D: case 0x0A: return special(n, SpecialKey::enter, mod_alt);
    case 0x09: return special(n, SpecialKey::tab, mod_alt);
    default: return pc(n, c > 0x20 && c < 0x7F ? pc_alt_key(c) : std::nullopt);
  }
}

Decoded plain_char(KeyDecoder& d, std::string_view s, bool timed_out) {
  unsigned char b = static_cast<unsigned char>(s[0]);
  switch (b) {
    case 0x7F: case 0x08: return special(1, SpecialKey::backspace);
    case 0x0D: case 0x0A: return special(1, SpecialKey::enter);
    case 0x09: return special(1, SpecialKey::tab);
    default: break;
  }
  if (b < 0x80) return pc(1, pc_char_key(b));
  if (d.utf8) {
    char32_t u = 0;
    std::size_t n = utf8_decode(s, 0, u);
    if (n == utf8_short) {
      if (!timed_out) return need_more();
      // Once the delay is over, the rest of the text counts as one lost character. A single byte
      // falls through instead and counts as invalid.
      if (s.size() > 1) {  // a character cut short
        ++d.dropped_characters;
        return dropped(s.size());
      }
    }
    if (n > 0 && n != utf8_short) {
      int code = cp437_from_unicode(u);
      if (code < 0) {
        ++d.dropped_characters;
        return dropped(n);
      }
      return pc(n, pc_char_key(static_cast<std::uint8_t>(code)));
    }
    // Only one byte goes, so the next one is tried as the start of a character of its own.
    return make(Decoded::invalid, 1);  // junk or a Latin-1 byte, no Alt key
  }
  // Without UTF-8, 0xE1 becomes 0x61 and is typed as Alt with a.
  return alt_char(1, static_cast<char>(b & 0x7F));
}

Decoded escape_sequence(KeyDecoder& d, std::string_view s, bool timed_out) {
  if (s.size() == 1) return timed_out ? special(1, SpecialKey::esc) : need_more();
  const TerminalKeyString* best = nullptr;
  bool longer_possible = false;
  for (const TerminalKeyString& t : d.strings) {
    if (s.substr(0, t.sequence.size()) == t.sequence) {
      if (!best || t.sequence.size() > best->sequence.size()) best = &t;
    } else if (t.sequence.size() > s.size() && t.sequence.compare(0, s.size(), s) == 0) {
      longer_possible = true;
    }
  }
  // Even a complete match waits while a longer terminfo string could still arrive; after the delay
  // the longest match so far wins.
  if (longer_possible && !timed_out) return need_more();
  if (best) return special(best->sequence.size(), best->key, best->mods);

  char c = s[1];
  if (c == '[' || c == 'O') {
    // ESC [ and ESC O may be Alt with that character or the start of a sequence; only silence
    // tells them apart.
    if (s.size() == 2) return timed_out ? alt_char(2, c) : need_more();
    if (c == '[' && s[2] == '[') {  // the Linux console's F1-F5
      if (s.size() == 3) return timed_out ? dropped(3) : need_more();
      char f = s[3];
      // Relies on f1 to f5 being consecutive in SpecialKey: 'C' gives f1 + 2, which is F3.
      if (f >= 'A' && f <= 'E') return special(4, static_cast<SpecialKey>(static_cast<int>(SpecialKey::f1) + (f - 'A')));
      return dropped(4);
    }
    std::size_t i = 2;
    while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F) ++i;
    while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F) ++i;
    if (i == s.size()) return timed_out ? dropped(i) : need_more();
    char final = s[i];
    // The byte that breaks the sequence is kept. For ESC [ 1 ESC three bytes are dropped, and the
    // second ESC starts a new key.
    if (final < 0x40 || final > 0x7E) return dropped(i);
    std::string_view params = s.substr(2, i - 2);
    return c == '[' ? csi_key(i + 1, params, final) : ss3_key(i + 1, params, final);
  }
  if (c == esc) {
    // Alt with a key that itself sends an escape sequence.
    Decoded inner = escape_sequence(d, s.substr(1), timed_out);
    if (inner.kind == Decoded::need_more) return inner;
    if (inner.kind == Decoded::special) return special(inner.length + 1, inner.key, inner.mods | mod_alt);
    // Only the first ESC is used up here; the next round of decode() reads the rest afresh.
    return special(1, SpecialKey::esc);  // Esc, then whatever the rest is
  }
  if (static_cast<unsigned char>(c) >= 0x80) {
    // Decoded only for its length: the character is dropped together with its ESC.
    Decoded inner = plain_char(d, s.substr(1), timed_out);
    if (inner.kind == Decoded::need_more) return inner;
    return dropped(inner.length + 1);
  }
  return alt_char(2, c);
}

constexpr std::string_view paste_start = "\x1B[200~", paste_end = "\x1B[201~";

// Inside a paste: the end marker, or one character of typed text.
Decoded pasted(KeyDecoder& d, std::string_view s, bool timed_out) {
  if (s.substr(0, paste_end.size()) == paste_end) {
    d.in_paste = false;
    return dropped(paste_end.size());
  }
  // Waits only while the text could still become the end marker; any other ESC is typed at once as
  // a character.
  if (s[0] == esc && s.size() < paste_end.size() && paste_end.substr(0, s.size()) == s && !timed_out) return need_more();
  if (s[0] == esc) return pc(1, pc_char_key(0x1B));
  return plain_char(d, s, timed_out);
}

void decode(KeyDecoder& d, bool timed_out, std::vector<PcKey>& keys) {
  while (!d.pending.empty()) {
    std::string_view s = d.pending;
    Decoded k;
    if (d.in_paste) {
      k = pasted(d, s, timed_out);
    } else if (s.substr(0, paste_start.size()) == paste_start) {
      d.in_paste = true;
      k = dropped(paste_start.size());
    } else {
      k = s[0] == esc ? escape_sequence(d, s, timed_out) : plain_char(d, s, timed_out);
    }
    // Every other result must use up at least one byte, or this loop would not end.
    if (k.kind == Decoded::need_more) return;
    if (k.kind == Decoded::invalid) ++d.invalid_bytes;
    if (k.kind == Decoded::special) keys.push_back(pc_special_key(k.key, k.mods));
    if (k.kind == Decoded::pc) keys.push_back(k.code);
    d.pending.erase(0, k.length);
  }
}

}  // namespace

void key_decoder_add(KeyDecoder& d, std::string sequence, SpecialKey key, int mods) {
  // A lone ESC in the table would match the start of every sequence and hide the built-in forms.
  if (sequence.size() < 2 || sequence[0] != esc) return;  // only escape sequences need the table
  d.strings.push_back({std::move(sequence), key, mods});
}

void key_decoder_feed(KeyDecoder& d, std::string_view bytes, Nanos now, std::vector<PcKey>& keys) {
  // An empty read counts as silence and must not renew last_byte, or the delay would never run
  // out.
  if (bytes.empty()) return key_decoder_idle(d, now, keys);
  d.pending.append(bytes);
  d.last_byte = now;
  decode(d, false, keys);
}

void key_decoder_idle(KeyDecoder& d, Nanos now, std::vector<PcKey>& keys) {
  // With the last byte at 100 ms, a call at 110 ms does nothing and one at 125 ms settles the key.
  if (d.pending.empty() || now - d.last_byte < escape_delay_ns) return;
  decode(d, true, keys);
}
