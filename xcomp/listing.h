// The .BIN image and the .LOG listing: hex dump, summary and detailed
// symbol listings. Lines of the listing end in CR LF.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "xcomp/compiler.h"

Text hex2(std::uint8_t b);
Text hex4(std::uint16_t w);

// A source that moves `here` back and forth can make the detailed listing
// far larger than any machine holds; past this size the .LOG ends with
// listing_cut_line instead.
constexpr std::uint64_t listing_limit = std::uint64_t{64} << 20;
inline constexpr std::string_view listing_cut_line =
    "*** The listing is cut here: it would be longer than 64 MiB. ***";

// Where the listing goes as it is made: a file, or (file null) `text`.
struct ListingSink {
  std::FILE* file = nullptr;
  std::string text;
  std::uint64_t limit = listing_limit;
  std::uint64_t size = 0;  // bytes put so far, the cut line excepted
  bool cut = false;
  int error = 0;  // errno of a failed write to the file
};

// Puts one line and its CR LF; once the limit would be passed, puts the cut
// line instead and nothing after it.
void listing_put(ListingSink& sink, std::string_view line);

// The compiled cell at a in a colon definition's parameter field, shown by
// the name of the word it calls, with the inline operand of the seven words
// that carry one. Appends its lines and returns the address after the cell.
std::uint16_t list_cell(Compiler& c, std::uint16_t a, std::vector<Text>& lines);

// One line per definition, oldest first; with detail also its parameter field.
void write_listing(Compiler& c, bool detail, ListingSink& sink);

// Image bytes 0 to here, the contents of the .BIN.
std::string image_bytes(Compiler& c);

// The whole .LOG into the sink; false after a failed read.
bool write_log(Compiler& c, ListingSink& sink);

struct Outputs {
  std::string bin;
  std::string log;
};

// Both outputs in memory, the listing bounded as in a file; false after a
// failed read.
bool build_outputs(Compiler& c, Outputs& out);
