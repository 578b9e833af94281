/*
 * Keeps the compile's value stack, dictionary and memory image, and handles the number and word
 * tokens of the source. create_header enters a name in the dictionary and writes its header at
 * `here`; compile_number and try_word then either use the stack or emit cells, as compile_mode
 * says. The first fail sets c.failed, after which pops and buffer reads give 0 while pushes and
 * buffer writes do nothing. A caller may therefore run through several of these calls and test
 * c.failed once, before it changes other state.
 */
#include "xcomp/compiler.h"

#include <string>

void fail(Compiler& c, std::string_view message) {
  if (c.failed) return;
  c.failed = true;
  c.failure = make_text(message);
  reader_close(c.reader);
  console_line(c.console, c.failure);
  if (c.reader.token_pos != no_position) console_diagnostic(c.console, position_line(c, c.reader.token_pos));
  console_line(c.console, "Press <Enter> to Finish...");
}

std::string position_line(const Compiler& c, std::size_t pos) {
  const SourceLine line = source_line_at(c.reader, pos);
  return c.source_name + ":" + std::to_string(line.number) + ":" + std::to_string(line.column) + ": " +
         std::string(line.text);
}

static bool outside_buffer(std::uint16_t a) { return a >= image_buffer_size; }

std::uint8_t buf_read_byte(Compiler& c, std::uint16_t a) {
  if (c.failed) return 0;
  if (outside_buffer(a)) {
    fail(c, "Read from memory outside of Image Buffer attempted.");
    return 0;
  }
  return c.image_buffer[a];
}

// Low byte first: 0x34 at a and 0x12 at a + 1 give 0x1234.
std::uint16_t buf_read_word(Compiler& c, std::uint16_t a) {
  std::uint8_t low = buf_read_byte(c, a);
  std::uint8_t high = buf_read_byte(c, static_cast<std::uint16_t>(a + 1));
  return static_cast<std::uint16_t>(low | high << 8);
}

void buf_write_byte(Compiler& c, std::uint16_t a, std::uint8_t b) {
  if (c.failed) return;
  if (outside_buffer(a)) {
    fail(c, "Write to memory outside of Image Buffer attempted.");
    return;
  }
  c.image_buffer[a] = b;
}

void buf_write_word(Compiler& c, std::uint16_t a, std::uint16_t w) {
  buf_write_byte(c, a, static_cast<std::uint8_t>(w));
  buf_write_byte(c, static_cast<std::uint16_t>(a + 1), static_cast<std::uint8_t>(w >> 8));
}

void emit_byte(Compiler& c, std::uint8_t b) {
  buf_write_byte(c, c.here, b);
  if (!c.failed) ++c.here;
}

void emit_word(Compiler& c, std::uint16_t w) {
  emit_byte(c, static_cast<std::uint8_t>(w));
  emit_byte(c, static_cast<std::uint8_t>(w >> 8));
}

void cs_push(Compiler& c, std::uint16_t v) {
  if (c.failed) return;
  if (c.stack.size() >= stack_cells) {
    fail(c, "Stack Overflow");
    return;
  }
  c.stack.push_back(v);
  // Grows and shrinks in step with the stack, so that a value left over at the end can be reported
  // at the token that pushed it.
  c.pushed_at.push_back(c.reader.token_pos);
}

std::uint16_t cs_pop(Compiler& c) {
  if (c.failed) return 0;
  if (c.stack.empty()) {
    fail(c, "Stack Underflow");
    return 0;
  }
  std::uint16_t v = c.stack.back();
  c.stack.pop_back();
  c.pushed_at.pop_back();
  return v;
}

const DictEntry* find_entry(const Compiler& c, std::string_view trimmed_name) {
  auto it = c.dictionary.newest_named.find(Text(trimmed_name));
  return it == c.dictionary.newest_named.end() ? nullptr : &c.dictionary.entries[it->second];
}

// 0 stands for "not found", which is how kw_tick tests it.
std::uint16_t find_header(const Compiler& c, std::string_view name) {
  const DictEntry* e = find_entry(c, trim(name));
  return e ? e->header : 0;
}

Text name_of_cfa(const Compiler& c, std::uint16_t v) {
  auto it = c.dictionary.newest_at_cfa.find(v);
  return it == c.dictionary.newest_at_cfa.end() ? Text() : c.dictionary.entries[it->second].name;
}

std::array<std::uint8_t, 3> name_code(std::string_view name) {
  std::uint32_t s = name_code_initial;
  for (char ch : name) s = name_code_step(s, static_cast<std::uint8_t>(ch));
  return {static_cast<std::uint8_t>(s >> 16), static_cast<std::uint8_t>(s >> 8),
          static_cast<std::uint8_t>(s)};
}

// k is a byte offset into the parameter field of $CCODES, which begins 8 bytes after the header's
// start: 1 for length and flags, 3 for the name code, 2 for the link, 2 for the code word.
std::uint16_t ccode(Compiler& c, int k) {
  std::uint16_t h = find_header(c, "$CCODES");
  return buf_read_word(c, static_cast<std::uint16_t>(h + 8 + k));
}

// The length shares its byte with the flags 0x40 and 0x80, so it must fit the low six bits, at
// most 0x3F.
bool refuse_long_name(Compiler& c, std::string_view name) {
  if (name.size() <= name_max) return false;
  fail(c, "Name longer than 63 characters: " + Text(name));
  return true;
}

void create_header(Compiler& c, std::uint16_t code_word, std::uint8_t flags) {
  Text token;
  if (!read_token(c.reader, c.console, ' ', token)) {
    fail(c, "Syntax Error.");
    return;
  }
  Text n = trim(token);
  // Queries only: they tell whether the name is taken without running or compiling it.
  if (try_macro(c, n, true) || try_keyword(c, n, true) || try_word(c, n, true)) {
    fail(c, "The token " + n + " is a duplicate.");
    return;
  }
  if (c.failed || refuse_long_name(c, n)) return;
  const std::uint16_t h = c.here;
  Dictionary& d = c.dictionary;
  d.entries.push_back({n, h});
  d.newest_named[n] = d.entries.size() - 1;
  d.newest_at_cfa[static_cast<std::uint16_t>(h + 6)] = d.entries.size() - 1;
  emit_byte(c, static_cast<std::uint8_t>(n.size() | flags));
  for (std::uint8_t b : name_code(n)) emit_byte(c, b);
  emit_word(c, c.link);
  emit_word(c, code_word);
  // Moved last, because the link field just written must hold the previous header's address.
  c.link = h;
}

// In compile mode a value below 256 takes 3 bytes, a code word and one byte; 256 and above take 4.
// So 255 uses the code word at offset 8 and 256 the one at offset 6.
void compile_number(Compiler& c, std::uint16_t v) {
  if (!c.compile_mode) {
    cs_push(c, v);
  } else if (v < 256) {
    emit_word(c, ccode(c, 8));
    emit_byte(c, static_cast<std::uint8_t>(v));
  } else {
    emit_word(c, ccode(c, 6));
    emit_word(c, v);
  }
}

bool try_number(Compiler& c, std::string_view token, bool query) {
  std::optional<std::uint16_t> v = parse_token_number(token);
  if (!v) return false;
  if (!query) compile_number(c, *v);
  return true;
}

// True means that the token names a definition, even if using it failed. Outside compile mode a
// constant pushes its stored value and a variable or field the address of its data; other
// definitions cannot run here.
bool try_word(Compiler& c, std::string_view token, bool query) {
  const DictEntry* e = find_entry(c, trim(token));
  if (!e) return false;
  if (query) return true;
  const auto p = static_cast<std::uint16_t>(e->header + 6);
  if (c.compile_mode) {
    emit_word(c, p);
    return true;
  }
  const std::uint16_t w = buf_read_word(c, p);
  if (c.failed) return true;
  if (w == ccode(c, 4))
    cs_push(c, buf_read_word(c, static_cast<std::uint16_t>(p + 2)));
  else if (w == ccode(c, 2))
    cs_push(c, static_cast<std::uint16_t>(p + 2));
  else
    fail(c, "Definition calls not allowed outside compile mode");
  return true;
}
