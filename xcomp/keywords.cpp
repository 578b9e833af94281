// The 36 keywords that brandle carries out while it reads the source. None is
// ever compiled into the image.
#include <algorithm>
#include <string>

#include "xcomp/compiler.h"

namespace {

using u16 = std::uint16_t;

// The sum is cut to 16 bits, so addresses and values wrap: add(0xFFFF, 2) is 1.
u16 add(u16 a, int b) { return static_cast<u16>(a + b); }

// The flags go into the top two bits of the header's length byte: a five-letter name after :PRIOR
// gives 0x85. Compile mode starts only once the header stands, and lasts until A> ends it.
void define_colon(Compiler& c, std::uint8_t flags) {
  const u16 cw = ccode(c, 0);
  create_header(c, cw, flags);
  if (!c.failed) c.compile_mode = true;
}

void kw_comment(Compiler& c) { skip_comment(c); }
void kw_macro(Compiler& c) { define_macro(c); }
void kw_colon(Compiler& c) { define_colon(c, 0x00); }
void kw_hpri(Compiler& c) { define_colon(c, 0x40); }
void kw_prior(Compiler& c) { define_colon(c, 0x80); }
void kw_int(Compiler& c) { define_colon(c, 0xC0); }

// The value was pushed before KON and lands right behind the header, at header + 8, where try_word
// fetches it.
void kw_kon(Compiler& c) {
  create_header(c, ccode(c, 4), 0);
  emit_word(c, cs_pop(c));
}

// Laid out like a KON, with the popped number as initial value; the different code word is what
// makes try_word push the address instead of the content.
void kw_var(Compiler& c) {
  create_header(c, ccode(c, 2), 0);
  emit_word(c, cs_pop(c));
}

// Reserves n bytes by moving `here` alone, so the bytes keep whatever the buffer held.
void kw_feld(Compiler& c) {
  create_header(c, ccode(c, 2), 0);
  const u16 n = cs_pop(c);
  if (!c.failed) c.here = add(c.here, n);
}

// The code word comes from the stack instead of $CCODES. It is popped first, so an underflow stops
// before a name is read.
void kw_rcode(Compiler& c) {
  const u16 cw = cs_pop(c);
  if (!c.failed) create_header(c, cw, 0);
}

void kw_execute(Compiler& c) { c.compile_mode = false; }
void kw_compile(Compiler& c) { c.compile_mode = true; }

// Acts on the newest definition, whose header c.link addresses. Bits can be set but not cleared,
// and the low six belong to the name length: 0x05 with x = 0x80 becomes 0x85.
void kw_primodify(Compiler& c) {
  const u16 x = cs_pop(c);
  const std::uint8_t b = buf_read_byte(c, c.link);
  buf_write_byte(c, c.link, static_cast<std::uint8_t>(b | (x & 0xFF)));
}

// The address is not checked here; the next buffer write or the end check in compile_source finds
// one outside the buffer.
void kw_set_here(Compiler& c) {
  const u16 a = cs_pop(c);
  if (!c.failed) c.here = a;
}

void kw_hier(Compiler& c) { cs_push(c, c.here); }
void kw_link(Compiler& c) { cs_push(c, c.link); }
void kw_h2inc(Compiler& c) { c.here = add(c.here, 2); }
// Emits the low byte only: 0x1234 leaves 0x34. $DEP stores the whole word.
void kw_comma(Compiler& c) { emit_byte(c, static_cast<std::uint8_t>(cs_pop(c))); }

void kw_dep(Compiler& c) {
  const u16 x = cs_pop(c);
  buf_write_word(c, c.here, x);
  if (!c.failed) c.here = add(c.here, 2);
}

void kw_incr(Compiler& c) {
  const u16 a = cs_pop(c);
  buf_write_word(c, a, add(buf_read_word(c, a), 1));
}

// The address is on top with the value beneath it, so the address must be popped first.
void kw_store(Compiler& c) {
  const u16 a = cs_pop(c);
  const u16 x = cs_pop(c);
  buf_write_word(c, a, x);
}

void kw_store_byte(Compiler& c) {
  const u16 a = cs_pop(c);
  const u16 x = cs_pop(c);
  buf_write_byte(c, a, static_cast<std::uint8_t>(x));
}

void kw_fetch(Compiler& c) {
  const u16 a = cs_pop(c);
  cs_push(c, buf_read_word(c, a));
}

void kw_fetch_byte(Compiler& c) {
  const u16 a = cs_pop(c);
  cs_push(c, buf_read_byte(c, a));
}

// From the top: the count, the address, then n values. Filling from the highest cell down keeps
// the order of pushing: 10 20 30 a 3 puts 30 at a + 4, 20 at a + 2 and 10 at a. A count of 0
// stores nothing, and an underflow ends the loop.
void kw_store_field(Compiler& c) {
  const u16 n = cs_pop(c);
  const u16 a = cs_pop(c);
  for (u16 k = n; k >= 1 && !c.failed; --k) buf_write_word(c, add(a, 2 * (k - 1)), cs_pop(c));
}

// Copies upwards one byte at a time, which matters when the ranges overlap: with d = s + 1 and n =
// 3, the byte at s is repeated in s + 1, s + 2 and s + 3.
void kw_move(Compiler& c) {
  const u16 n = cs_pop(c);
  const u16 d = cs_pop(c);
  const u16 s = cs_pop(c);
  // A count of 0 copies nothing.
  for (u16 i = 0; i < n && !c.failed; ++i) buf_write_byte(c, add(d, i), buf_read_byte(c, add(s, i)));
}

// Pushing y first leaves x on top. Both values are recorded anew in pushed_at, under the current
// token's position.
void kw_vert(Compiler& c) {
  const u16 y = cs_pop(c);
  const u16 x = cs_pop(c);
  cs_push(c, y);
  cs_push(c, x);
}

void kw_dup(Compiler& c) {
  const u16 x = cs_pop(c);
  cs_push(c, x);
  cs_push(c, x);
}

void kw_plus(Compiler& c) {
  const u16 y = cs_pop(c);
  const u16 x = cs_pop(c);
  cs_push(c, add(x, y));
}

// The top value is subtracted from the one below it, modulo 65536: 3 5 - gives 65534.
void kw_minus(Compiler& c) {
  const u16 y = cs_pop(c);
  const u16 x = cs_pop(c);
  cs_push(c, static_cast<u16>(x - y));
}

// Takes the address of the next token's code word, header + 6, so a header at 0x0100 gives 0x0106.
// Only dictionary names are found, not macros or keywords. Passing it to compile_number makes it
// an inline literal in compile mode and a stack value otherwise.
void kw_tick(Compiler& c) {
  Text token;
  if (!read_token(c.reader, c.console, ' ', token)) {
    fail(c, "Token expected.");
    return;
  }
  const u16 h = find_header(c, token);
  if (h == 0) {
    fail(c, "The token " + token + " is unknown.");
    return;
  }
  compile_number(c, add(h, 6));
}

// Replaces any literal still held; the text then waits for !T or ECHO to use it up.
void kw_quote(Compiler& c) {
  Text literal;
  if (!read_token(c.reader, c.console, '"', literal)) {
    fail(c, "Incomplete String Literal.");
    return;
  }
  // The blank before the closing quote and the quote itself are not text.
  c.string_literal = literal.size() <= 2 ? Text() : literal.substr(0, literal.size() - 2);
  c.literal_held = true;
}

// Writes the bare characters, with no length or end mark, and uses the literal up. The address is
// popped even when there is no text to write.
void kw_store_text(Compiler& c) {
  const u16 a = cs_pop(c);
  for (std::size_t i = 0; i < c.string_literal.size() && !c.failed; ++i)
    buf_write_byte(c, add(a, static_cast<int>(i)), static_cast<std::uint8_t>(c.string_literal[i]));
  c.string_literal.clear();
  c.literal_held = false;
}

// A literal with an empty text still echoes as an empty line; with no
// literal held ECHO writes nothing.
void kw_echo(Compiler& c) {
  if (!c.literal_held) return;
  console_line(c.console, c.string_literal);
  c.string_literal.clear();
  c.literal_held = false;
}

void kw_echo_on(Compiler& c) { c.reader.echo_on = true; }
void kw_echo_off(Compiler& c) { c.reader.echo_on = false; }

struct Keyword {
  std::string_view name;
  void (*run)(Compiler&);
};

// Names are matched whole and in this exact case, and no two are equal, so the order of the rows
// has no effect.
constexpr Keyword keywords[] = {
    {"(", kw_comment},        {":MACRO", kw_macro},
    {":", kw_colon},          {":HPRI", kw_hpri},
    {":PRIOR", kw_prior},     {":INT", kw_int},
    {"KON", kw_kon},          {"VAR", kw_var},
    {"FELD", kw_feld},        {"RCODE", kw_rcode},
    {"A>", kw_execute},       {"<A", kw_compile},
    {"PRIMODIFY", kw_primodify}, {"!$H", kw_set_here},
    {"HIER", kw_hier},        {"@LINK", kw_link},
    {"H2INC", kw_h2inc},      {",", kw_comma},
    {"$DEP", kw_dep},         {"INCR", kw_incr},
    {"!", kw_store},          {"!B", kw_store_byte},
    {"@", kw_fetch},          {"@B", kw_fetch_byte},
    {"!FK", kw_store_field},  {"L>>>", kw_move},
    {"VERT", kw_vert},        {"DUP", kw_dup},
    {"+", kw_plus},           {"-", kw_minus},
    {"'", kw_tick},           {"\"", kw_quote},
    {"!T", kw_store_text},    {"ECHO", kw_echo},
    {"ECHO-ON", kw_echo_on},  {"ECHO-OFF", kw_echo_off},
};
static_assert(std::size(keywords) == 36);

}  // namespace

// Called with the "(" token already read. Only a ")" after a blank closes the comment: in "( a) b
// )" the first one follows a letter and is skipped. Comments do not nest.
void skip_comment(Compiler& c) {
  // Taken before reading on, so that the warning can point at the opening token.
  const std::size_t opened_at = c.reader.token_pos;
  // The blank that ended the "(" token is the first of the closing pair.
  char previous = ' ';
  while (std::optional<char> ch = read_char(c.reader, c.console)) {
    if (previous == ' ' && *ch == ')') return;
    previous = *ch;
  }
  // Legal, but the rest of the source was read as commentary: almost always
  // a ")" glued to a word or forgotten.
  if (!c.failed && opened_at != no_position) {
    const SourceLine line = source_line_at(c.reader, opened_at);
    console_diagnostic(c.console, c.source_name + ":" + std::to_string(line.number) + ":" +
                                      std::to_string(line.column) +
                                      ": warning: the comment opened here is not closed before the end of the source");
  }
}

// True tells that the token is a keyword, not that it succeeded; callers learn of a failure from
// c.failed.
bool try_keyword(Compiler& c, std::string_view token, bool query) {
  const Text t = trim(token);
  const Keyword* k = std::find_if(std::begin(keywords), std::end(keywords),
                                  [&](const Keyword& kw) { return kw.name == t; });
  if (k == std::end(keywords)) return false;
  // Even a query of "(" reads the comment: a name or body word "(" is
  // followed by commentary, never by code.
  if (!query || k->run == kw_comment) k->run(c);
  return true;
}
