/*
 * Builds the Markdown page of the code list as one string: a fixed introduction and table head,
 * then one line per row of code_rows, in list order. Small helpers turn the enumerators into words
 * and escape the pipes inside texts, which would otherwise split a table cell. The string goes
 * back to the caller; nothing is written to a file here.
 */
#include "common/code_table.h"

#include <cstdio>

namespace {

std::string_view operand_text(CodeOperand o) {
  switch (o) {
    case CodeOperand::none: return "";
    case CodeOperand::byte: return "byte";
    case CodeOperand::literal: return "2-byte literal";
    case CodeOperand::branch: return "branch target";
  }
  return "";
}

std::string_view part_text(CodePart p) {
  switch (p) {
    case CodePart::core: return "core";
    case CodePart::console: return "console";
    case CodePart::serial: return "serial";
    case CodePart::host: return "host";
  }
  return "";
}

// A table cell: the pipes of stack effects such as ( -- 1 | 0 ) escaped.
std::string cell(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string code_table_markdown() {
  std::string out =
      "# The code numbers\n"
      "\n"
      "The code field of every word holds a code word whose low byte selects\n"
      "one of these primitives. This page is generated from the one code list,\n"
      "`common/codes.h` (`cmake --build build --target code_table_doc` writes it\n"
      "again); a test holds the two together. Codes not listed are free: they\n"
      "hold the no-operation primitive.\n"
      "\n"
      "Kernel name: the word's name in the IPS kernels (kernels/shared/machine.ips).\n"
      "Operand: what follows the word's cell in threaded code. Inline: the\n"
      "interpreter loop runs the primitive on its registers instead of calling\n"
      "it through the code table. Part: the subsystem that defines it.\n"
      "\n"
      "| Code | Hex | Name | Kernel name | Stack effect | Operand | Inline | Part |\n"
      "|---|---|---|---|---|---|---|---|\n";
  for (const CodeRow& r : code_rows) {
    // Three digits fill this exactly: "| 156 | 0x9C | " is 15 characters and the closing zero is
    // the 16th, so it relies on numbers staying within 0 to 255.
    char number[16];
    std::snprintf(number, sizeof number, "| %d | 0x%02X | ", r.number, r.number);
    out += number;
    // An empty kernel name gets a blank cell without backticks. Plain and hooked rows both print
    // yes under Inline.
    out += "`" + cell(r.name) + "` | " + (r.kernel_name.empty() ? "" : "`" + cell(r.kernel_name) + "`") + " | " +
           cell(r.effect) + " | " + std::string(operand_text(r.operand)) + " | " +
           (r.path == CodePath::table ? "" : "yes") + " | " + std::string(part_text(r.part)) + " |\n";
  }
  return out;
}
