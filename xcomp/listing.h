// The .BIN image and the .LOG listing: hex dump, summary and detailed
// symbol listings. Lines of the listing end in CR LF.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xcomp/compiler.h"

Text hex2(std::uint8_t b);
Text hex4(std::uint16_t w);

// The compiled cell at a in a colon definition's parameter field, shown by
// the name of the word it calls, with the inline operand of the seven words
// that carry one. Appends its lines and returns the address after the cell.
std::uint16_t list_cell(Compiler& c, std::uint16_t a, std::vector<Text>& lines);

// One line per definition, oldest first; with detail also its parameter field.
void write_listing(Compiler& c, bool detail, std::vector<Text>& lines);

struct Outputs {
  std::string bin;
  std::string log;
};

// Image bytes 0 to here and the whole listing; false after a failed read.
bool build_outputs(Compiler& c, Outputs& out);
