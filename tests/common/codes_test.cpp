/*
 * Checks the list of machine codes in two stages. At compile time, small hand-made row arrays go
 * through the constexpr checkers, and each checker has to reject at least one bad array, so one
 * that accepted everything would stop the build. At run time the tests look up operands by name,
 * walk code_rows for the order of its numbers and compare the Markdown table with the copy in
 * docs.
 */
#include "common/codes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "common/code_table.h"

namespace {

// The two rows numbered 10 are not neighbours, so comparing adjacent rows would not find them. The
// three names differ, which lets the same array pass the name check.
constexpr CodeRow repeated_number[] = {
    {10, "2bliteral", "( -- w )", CodeOperand::literal, CodePath::plain, CodePart::core, "", ""},
    {11, "bronz", "( f -- )", CodeOperand::branch, CodePath::plain, CodePart::core, "", ""},
    {10, "feed-close", "( -- )", CodeOperand::none, CodePath::table, CodePart::console, "", ""},
};
constexpr CodeRow repeated_name[] = {
    {51, "feed-close", "( -- )", CodeOperand::none, CodePath::table, CodePart::console, "", ""},
    {52, "feed-close", "( a n -- f )", CodeOperand::none, CodePath::table, CodePart::console, "", ""},
};
// A single row cannot repeat a number, so its rejection rests on the range alone: 256 is one more
// than a byte can hold.
constexpr CodeRow number_out_of_range[] = {
    {256, "beyond", "( -- )", CodeOperand::none, CodePath::table, CodePart::core, "", ""},
};
static_assert(!code_numbers_used_once(repeated_number, std::size(repeated_number)));
static_assert(code_names_used_once(repeated_number, std::size(repeated_number)));
static_assert(!code_names_used_once(repeated_name, std::size(repeated_name)));
static_assert(!code_numbers_used_once(number_out_of_range, std::size(number_out_of_range)));

// The loop's lists of inline operations against the rows' paths.
constexpr CodeRow inline_rows[] = {
    {13, "drop", "( x -- )", CodeOperand::none, CodePath::plain, CodePart::core, "drop", "DEL"},
    {5, "@", "( a -- w )", CodeOperand::none, CodePath::hooked, CodePart::core, "fetch", "@"},
    {43, "u*", "( a b -- lo hi )", CodeOperand::none, CodePath::table, CodePart::core, "umul", "U*"},
};
constexpr std::string_view drop_only[] = {"drop"};
constexpr std::string_view fetch_only[] = {"fetch"};
constexpr std::string_view drop_and_umul[] = {"drop", "umul"};
// C++ has no arrays of zero elements, so the empty list is this array passed with a count of 0.
constexpr std::string_view nothing[] = {""};
static_assert(inline_ops_match(inline_rows, std::size(inline_rows), CodePath::plain, drop_only, 1));
static_assert(inline_ops_match(inline_rows, std::size(inline_rows), CodePath::hooked, fetch_only, 1));
static_assert(!inline_ops_match(inline_rows, std::size(inline_rows), CodePath::plain, drop_and_umul, 2),
              "an operation whose row goes through the table");
static_assert(!inline_ops_match(inline_rows, std::size(inline_rows), CodePath::plain, fetch_only, 1),
              "a hooked operation in the plain list, and a plain row missing from it");
static_assert(!inline_ops_match(inline_rows, std::size(inline_rows), CodePath::hooked, nothing, 0),
              "a hooked row whose operation is in no list");

TEST(CodeList, OperandWordsByName) {
  struct Case {
    const char* name;
    CodeOperand operand;
    int bytes;
  } cases[] = {
      {"1bliteral", CodeOperand::byte, 1},    {"2bliteral", CodeOperand::literal, 2},
      {"bronz", CodeOperand::branch, 2},      {"jump", CodeOperand::branch, 2},
      {"$jeex", CodeOperand::branch, 2},      {"loopex", CodeOperand::branch, 2},
      {"+loopex", CodeOperand::branch, 2},    {"dup", CodeOperand::none, 0},
      {"enter", CodeOperand::none, 0},        {"no such word", CodeOperand::none, 0},
  };
  for (const Case& c : cases) {
    // A name that is not in the list gives CodeOperand::none and 0 bytes, exactly like a word
    // without an operand, so a caller cannot tell the two apart by this result.
    EXPECT_EQ(code_operand(c.name), c.operand) << c.name;
    EXPECT_EQ(operand_bytes(code_operand(c.name)), c.bytes) << c.name;
  }
}

TEST(CodeList, RowsInNumberOrder) {
  // The comparison is strict, so it rules out equal numbers as well as rows out of order.
  for (std::size_t i = 1; i < std::size(code_rows); ++i)
    EXPECT_LT(code_rows[i - 1].number, code_rows[i].number) << code_rows[i].name;
}

TEST(CodeList, DocsTableIsTheGeneratedOne) {
  // Binary mode keeps the line ends as they are, since the comparison is byte for byte. A file
  // that cannot be opened reads as an empty string.
  std::ifstream in(std::string(IPS_SOURCE_DIR) + "/docs/codes.md", std::ios::binary);
  std::string doc(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(doc, code_table_markdown()) << "docs/codes.md is out of date: cmake --build build --target code_table_doc";
}

}  // namespace
