/*
 * Turns the text of a key script into a list of steps, each a key to type or a pause. The parser
 * walks the text once from left to right and hands the name inside each pair of braces to
 * named_step, while other characters go through Unicode to code page 437. The first fault ends the
 * parse, with the current line number in the message. Nothing is typed here: the steps are only
 * collected, in file order.
 */
#include "vm/console/key_script.h"

#include <cctype>

#include "common/utf8.h"
#include "vm/devices/cp437.h"
#include "vm/devices/pc_keys.h"

namespace {

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Takes one or two hex digits, so "1B" gives 1 * 16 + 11 = 27; `out` is left alone on failure.
bool parse_hex_byte(std::string_view s, std::uint8_t& out) {
  if (s.empty() || s.size() > 2) return false;
  unsigned v = 0;
  for (char c : s) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    v = v * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
  }
  out = static_cast<std::uint8_t>(v);
  return true;
}

bool parse_ticks(std::string_view s, std::uint32_t& out) {
  // Nine digits reach at most 999999999, which fits 32 bits, so the sum below cannot overflow.
  if (s.empty() || s.size() > 9) return false;
  std::uint32_t v = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
  }
  out = v;
  return true;
}

// The step that a {name} stands for; false for a name that is not known.
bool named_step(std::string_view name, KeyScriptStep& step) {
  // The loop relies on the SpecialKey values running without gaps from 0 to f12; a key added after
  // f12 would not be found by name.
  for (int k = 0; k <= static_cast<int>(SpecialKey::f12); ++k) {
    SpecialKey key = static_cast<SpecialKey>(k);
    if (equal_nocase(name, special_key_name(key))) {
      step.key = pc_special_key(key);
      return true;
    }
  }
  if (equal_nocase(name, "Interrupt")) {
    step.key = interrupt_key;
    step.interrupt = true;
    return true;
  }
  if (equal_nocase(name, "Monitor")) {
    step.key = PcKey{monitor_char, 0x1B};
    step.monitor = true;
    return true;
  }
  std::size_t colon = name.find(':');
  if (colon != std::string_view::npos) {
    std::string_view kind = name.substr(0, colon), arg = name.substr(colon + 1);
    std::uint8_t b = 0;
    if (equal_nocase(kind, "scan") && parse_hex_byte(arg, b)) {
      step.key = PcKey{0, b};
      return true;
    }
    if (equal_nocase(kind, "char") && parse_hex_byte(arg, b)) {
      step.key = pc_char_key(b);
      return true;
    }
    // A scan or char whose number does not parse also ends here and fails, so the caller reports
    // it as an unknown key.
    return equal_nocase(kind, "wait") && parse_ticks(arg, step.wait_ticks);
  }
  if (name.size() == 5 && equal_nocase(name.substr(0, 4), "Alt-") && std::isalnum(static_cast<unsigned char>(name[4]))) {
    step.key = *pc_alt_key(name[4]);
    return true;
  }
  return false;
}

}  // namespace

bool parse_key_script(std::string_view text, KeyScript& script, std::string& error) {
  // Starting afresh drops earlier steps; after a fault the script still holds those parsed before
  // it.
  script = KeyScript{};
  int line = 1;
  auto fail = [&](const std::string& what) {
    error = "line " + std::to_string(line) + ": " + what;
    return false;
  };
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '\r') {
      ++i;
      continue;
    }
    if (c == '\n') {
      script.steps.push_back({pc_special_key(SpecialKey::enter)});
      ++line;
      ++i;
      continue;
    }
    if (c == '{') {
      // Tested before the search for a name, which would otherwise take the second brace as the
      // name's first character.
      if (i + 1 < text.size() && text[i + 1] == '{') {
        script.steps.push_back({pc_char_key('{')});
        i += 2;
        continue;
      }
      // Stopping at a line feed too reports an unclosed brace on its own line, instead of running
      // on to a "}" further down.
      std::size_t close = text.find_first_of("}\n", i + 1);
      if (close == std::string_view::npos || text[close] != '}')
        return fail("\"{\" without its \"}\" (type a brace as {{)");
      std::string_view name = text.substr(i + 1, close - i - 1);
      KeyScriptStep step;
      if (!named_step(name, step)) return fail("unknown key {" + std::string(name) + "}");
      // A step with wait_ticks 0 counts as a key, so keeping this one would type an empty key.
      if (step.wait_ticks == 0 && name.size() > 5 && equal_nocase(name.substr(0, 5), "wait:")) {
        i = close + 1;  // {wait:0} waits for nothing
        continue;
      }
      script.steps.push_back(step);
      i = close + 1;
      continue;
    }
    char32_t u = 0;
    std::size_t n = utf8_decode(text, i, u);
    if (n == 0 || n == utf8_short) return fail("the text is not UTF-8");
    int code = cp437_from_unicode(u);
    if (code < 0) return fail(cp437_missing(text.substr(i, n), u));
    script.steps.push_back({pc_char_key(static_cast<std::uint8_t>(code))});
    i += n;
  }
  return true;
}
