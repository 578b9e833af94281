// Compiler state of brandle: the 16 KiB target image, the compile-time stack,
// the dictionary, the macro table and the one error path, fail.
//
// fail records the first message, writes it to the console and closes the
// input. Everything after it is inert (writes and pushes do nothing, pops give
// 0, the reader delivers nothing), so every routine ends quickly and the
// driver reports the failure; only the program's main waits and exits.
#pragma once

#include <array>
#include <string>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/text.h"
#include "xcomp/reader.h"

constexpr std::size_t image_buffer_size = 0x4000;
constexpr std::size_t stack_cells = 511;
constexpr std::size_t name_max = 63;
// Macro text that one compile may expand: far beyond what a 16 KiB image
// can use, reached only by macros that expand each other for ever or by a
// source that repeats a huge macro over and over.
constexpr std::size_t default_expansion_budget = std::size_t{64} << 20;

struct DictEntry {
  Text name;
  std::uint16_t header;  // image address of the 6-byte header
};

struct Dictionary {
  std::vector<DictEntry> entries;                      // oldest first
  std::unordered_map<Text, std::size_t> newest_named;  // name -> newest entry
  std::unordered_map<std::uint16_t, std::size_t> newest_at_cfa;
};

struct MacroEntry {
  Text name;
  Text body;
};

struct MacroTable {
  std::vector<MacroEntry> entries;
  std::unordered_map<Text, std::size_t> named;
};

struct Compiler {
  ConsoleStreams console;
  Reader reader;
  std::array<std::uint8_t, image_buffer_size> image_buffer{};
  std::uint16_t here = 0;
  std::uint16_t link = 0;
  bool compile_mode = false;
  std::vector<std::uint16_t> stack;
  // Where in the source each value on the stack was pushed, so that the end
  // check can name the token that left the deepest one behind.
  std::vector<std::size_t> pushed_at;
  Dictionary dictionary;
  MacroTable macros;
  Text string_literal;
  bool literal_held = false;  // a literal was read and not yet used
  std::size_t expanded = 0;  // characters of macro text expanded so far
  std::size_t expansion_budget = default_expansion_budget;
  bool failed = false;
  Text failure;  // the message of the first fail
  std::string source_name;  // as given on the command line, for positions
};

// A message raised while a token of the source is handled also writes
// "FILE:LINE:COLUMN: " and that source line to standard error.
void fail(Compiler& c, std::string_view message);
// "FILE:LINE:COLUMN: " and the source line that holds offset pos.
std::string position_line(const Compiler& c, std::size_t pos);

// Image buffer: reads and writes at 0x4000 and above end the run.
std::uint8_t buf_read_byte(Compiler& c, std::uint16_t a);
std::uint16_t buf_read_word(Compiler& c, std::uint16_t a);
void buf_write_byte(Compiler& c, std::uint16_t a, std::uint8_t b);
void buf_write_word(Compiler& c, std::uint16_t a, std::uint16_t w);
void emit_byte(Compiler& c, std::uint8_t b);
void emit_word(Compiler& c, std::uint16_t w);

void cs_push(Compiler& c, std::uint16_t v);
std::uint16_t cs_pop(Compiler& c);

std::uint16_t find_header(const Compiler& c, std::string_view name);
const DictEntry* find_entry(const Compiler& c, std::string_view trimmed_name);
Text name_of_cfa(const Compiler& c, std::uint16_t v);
std::array<std::uint8_t, 3> name_code(std::string_view name);
std::uint16_t ccode(Compiler& c, int k);
void create_header(Compiler& c, std::uint16_t code_word, std::uint8_t flags);
void compile_number(Compiler& c, std::uint16_t v);

// Token handlers, asked in this order by the main loop. Each trims the raw
// token itself; a query only answers whether the handler would accept it.
bool try_macro(Compiler& c, std::string_view token, bool query);
bool try_keyword(Compiler& c, std::string_view token, bool query);
bool try_number(Compiler& c, std::string_view token, bool query);
bool try_word(Compiler& c, std::string_view token, bool query);

// The definition that follows the keyword ":MACRO".
void define_macro(Compiler& c);
// The comment that follows the keyword "(".
void skip_comment(Compiler& c);

// A name for a new definition or macro that is too long for its header.
bool refuse_long_name(Compiler& c, std::string_view name);
