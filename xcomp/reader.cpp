/*
 * Delivers the input first as characters, then as tokens, numbers and source positions. Unread
 * expansion text always goes before the source, so pushing text changes what is read next. Tokens
 * are built from the same character reads, which also do the echo, so skipped blanks are echoed
 * too. The source string stays unchanged while it is read, which lets an offset be turned back
 * into a line and column later.
 */
#include "xcomp/reader.h"

void console_write(ConsoleStreams& console, std::string_view s) {
  if (console.out)
    std::fwrite(s.data(), 1, s.size(), console.out);
  else
    console.captured.append(s);
}

void console_line(ConsoleStreams& console, std::string_view s) {
  console_write(console, s);
  console_write(console, "\n");
}

void console_diagnostic(ConsoleStreams& console, std::string_view s) {
  if (console.err) {
    if (console.out) std::fflush(console.out);
    std::fwrite(s.data(), 1, s.size(), console.err);
    std::fputc('\n', console.err);
    std::fflush(console.err);
  } else {
    console.captured_err.append(s);
    console.captured_err += '\n';
  }
}

void reader_start(Reader& r, std::string source) {
  r = Reader{};
  r.source = std::move(source);
}

void reader_close(Reader& r) {
  r.pending.clear();
  // Moving to the end instead of emptying the source keeps source_line_at usable after closing.
  r.source_pos = r.source.size();
}

bool chars_left(const Reader& r) {
  return !r.pending.empty() || r.source_pos < r.source.size();
}

void push_pending(Reader& r, std::string_view text) {
  const std::string_view t = std::string_view(text).substr(0, text_max);
  // Stored reversed because reading takes from the back: with "C" pending, pushing "AB" gives
  // "CBA", read as A, B, C. Text past text_max is dropped.
  r.pending.append(t.rbegin(), t.rend());
}

std::optional<char> read_char(Reader& r, ConsoleStreams& console) {
  char c;
  if (!r.pending.empty()) {
    c = r.pending.back();
    r.pending.pop_back();
  } else if (r.source_pos < r.source.size()) {
    auto b = static_cast<unsigned char>(r.source[r.source_pos++]);
    // Line breaks, tabs and every byte outside printable ASCII separate tokens.
    c = (b < 32 || b > 126) ? ' ' : static_cast<char>(b);
  } else {
    return std::nullopt;
  }
  if (r.echo_on) console_write(console, std::string_view(&c, 1));
  return c;
}

bool read_token(Reader& r, ConsoleStreams& console, char delimiter, Text& token) {
  token.clear();
  // Both values are taken before each read, since the read itself moves the position and may empty
  // the stack.
  bool from_source = r.pending.empty();
  std::size_t pos = r.source_pos;
  std::optional<char> c = read_char(r, console);
  // With another delimiter, leading blanks belong to the token.
  if (delimiter == ' ')
    while (c && *c == ' ') {
      from_source = r.pending.empty();
      pos = r.source_pos;
      c = read_char(r, console);
    }
  if (!c) return false;
  if (from_source) r.token_pos = pos;
  for (;;) {
    // Characters past text_max are consumed but not kept, so a full token may lack its delimiter.
    if (token.size() < text_max) token += *c;
    if (*c == delimiter) return true;
    c = read_char(r, console);
    if (!c) {
      // The partial text stays in token despite the false result.
      if (delimiter != ' ') return false;
      if (token.size() < text_max) token += ' ';
      return true;
    }
  }
}

std::optional<std::uint16_t> parse_token_number(std::string_view token) {
  static constexpr std::string_view digits = "0123456789ABCDEF";
  Text t = trim(token);
  std::string_view s = t;
  if (s.empty()) return std::nullopt;
  std::uint32_t base = 10;
  bool negative = false;
  if (s.front() == '#') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.front() == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // The limit is checked after every digit, so no digit count can overflow.
  const std::uint32_t limit = base == 16 ? 0xFFFF : negative ? 32768 : 32767;
  std::uint32_t value = 0;
  for (char ch : s) {
    std::size_t d = digits.find(ch);
    if (d == std::string_view::npos || d >= base) return std::nullopt;
    value = value * base + static_cast<std::uint32_t>(d);
    if (value > limit) return std::nullopt;
  }
  // Two's complement in 16 bits: "-1" gives 0xFFFF, "-32768" gives 0x8000, and "-0" wraps to 0 in
  // the cast.
  if (negative) value = 0x10000 - value;
  return static_cast<std::uint16_t>(value);
}

SourceLine source_line_at(const Reader& r, std::size_t pos) {
  const std::string& s = r.source;
  SourceLine line{1, 1, {}};
  std::size_t start = 0;
  for (std::size_t i = 0; i < pos && i < s.size(); ++i) {
    // In CR LF only the LF counts, so the pair ends one line.
    if (s[i] == '\n' || (s[i] == '\r' && (i + 1 == s.size() || s[i + 1] != '\n'))) {
      ++line.number;
      start = i + 1;
    }
  }
  std::size_t end = s.find_first_of("\r\n", start);
  if (end == std::string::npos) end = s.size();
  // The text is a view into r.source and is valid only while that string is unchanged.
  line.text = std::string_view(s).substr(start, end - start);
  // A pos past the end, no_position included, is taken as the end of the source.
  line.column = std::min(pos, s.size()) - start + 1;
  return line;
}
