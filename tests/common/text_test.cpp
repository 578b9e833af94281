/*
 * Pins exact results of the text helpers and of the name code, edge cases included. The helpers
 * are called directly, while the name code is a running state that code_of folds byte by byte.
 */
#include "common/text.h"

#include <gtest/gtest.h>

TEST(Text, PartsTakeCountModulo256) {
  EXPECT_EQ(left_part("hello", 2), "he");
  EXPECT_EQ(left_part("hello", 5), "hello");
  // The count wraps: -1 becomes 255, more than the text holds, so the whole text returns, and 256
  // becomes 0.
  EXPECT_EQ(left_part("hello", -1), "hello");
  EXPECT_EQ(left_part("hello", 256), "");
  EXPECT_EQ(right_part("hello", 3), "llo");
  EXPECT_EQ(right_part("hello", 9), "hello");
}

TEST(Text, TrimTouchesOnlySpaces) {
  EXPECT_EQ(trim("  a b  "), "a b");
  EXPECT_EQ(trim("\ta\t"), "\ta\t");
  EXPECT_EQ(trim_left("  x "), "x ");
  EXPECT_EQ(trim_right("  x "), "  x");
  EXPECT_EQ(trim("   "), "");
}

TEST(Text, LongTextsKeepTheirFirst255Characters) {
  std::string s(300, 'q');
  s[0] = 'a';
  EXPECT_EQ(make_text(s).size(), 255u);
  EXPECT_EQ(upper_case(s).size(), 255u);
  EXPECT_EQ(upper_case(s)[0], 'A');
}

TEST(Text, NumbersAndPadding) {
  EXPECT_EQ(upper_case("abz{AZ}1"), "ABZ{AZ}1");
  EXPECT_EQ(int_to_text(65535), "65535");
  EXPECT_EQ(int_to_text(0), "0");
  EXPECT_EQ(zero_padded(7, 2), "07");
  EXPECT_EQ(zero_padded(123, 2), "23");
  EXPECT_EQ(repeat_char('x', 3), "xxx");
  EXPECT_EQ(repeat_char('x', 0), "");
  EXPECT_EQ(first_char("abc"), 'a');
}

// Starts from name_code_initial, so an empty name returns that value untouched.
static std::uint32_t code_of(std::string_view name) {
  std::uint32_t s = name_code_initial;
  for (char c : name) s = name_code_step(s, static_cast<std::uint8_t>(c));
  return s;
}

TEST(NameCode, KnownStates) {
  EXPECT_EQ(code_of(""), 0x57CE8Du);
  EXPECT_EQ(code_of("abc"), 0xCC24A2u);
  EXPECT_EQ(name_code_step(0, 0x41), 0x820000u);
}
