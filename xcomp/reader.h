// Source reader of brandle: characters from macro expansions and the source,
// blank-delimited tokens, number tokens and the echo of what is read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"

// Standard output of brandle, or (when out is null) a text that tests read;
// the lines for standard error likewise go to err or into captured_err.
struct ConsoleStreams {
  std::FILE* out = nullptr;
  std::string captured;
  std::FILE* err = nullptr;
  std::string captured_err;
};

void console_write(ConsoleStreams& console, std::string_view s);
void console_line(ConsoleStreams& console, std::string_view s);
// A line on standard error, after what standard output already holds.
void console_diagnostic(ConsoleStreams& console, std::string_view s);

constexpr std::size_t no_position = static_cast<std::size_t>(-1);

struct Reader {
  // The characters of the open macro expansions still to be read, the next
  // one last: an expansion inside another goes in front of the rest of the
  // outer one, so one stack of characters holds them all, each open level
  // taking no more room than its own unread text.
  std::string pending;
  std::string source;                      // the whole source file
  std::size_t source_pos = 0;
  bool echo_on = false;
  // Where in the source the latest token began that was read from the file;
  // tokens of macro expansions leave it at the name that expanded them.
  std::size_t token_pos = no_position;
};

void reader_start(Reader& r, std::string source);
// Drops the rest of the input: nothing more is delivered.
void reader_close(Reader& r);
bool chars_left(const Reader& r);
void push_pending(Reader& r, std::string_view text);

// The next character, or nothing when the input is used up.
std::optional<char> read_char(Reader& r, ConsoleStreams& console);

// A token ending in its delimiter (a blank is appended at the end of the
// input when the delimiter is the blank); false when none could be read.
bool read_token(Reader& r, ConsoleStreams& console, char delimiter, Text& token);

std::optional<std::uint16_t> parse_token_number(std::string_view token);

// The line of the source that holds offset pos: its number from 1 and its
// text without the line end. A line ends at LF, at CR LF or at a lone CR.
struct SourceLine {
  std::size_t number = 0;
  std::size_t column = 1;  // of pos in its line, counted from 1
  std::string_view text;
};
SourceLine source_line_at(const Reader& r, std::size_t pos);
