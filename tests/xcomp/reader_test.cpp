/*
 * Checks how source text is cut into tokens and how a token is read as a number. Characters come
 * from the pending texts, newest first, and then from the text given to reader_start. A token
 * keeps its delimiter at the end, which is why the expected words carry a trailing blank, unless
 * the length limit cuts it off.
 */
#include "xcomp/reader.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> tokens_of(const std::string& source, char delimiter = ' ') {
  Reader r;
  ConsoleStreams console;
  reader_start(r, source);
  std::vector<std::string> tokens;
  Text t;
  while (read_token(r, console, delimiter, t)) tokens.push_back(t);
  return tokens;
}

struct TokenCase {
  const char* what;
  std::string source;
  std::vector<std::string> tokens;
};

TEST(Reader, TokensAreBlankDelimited) {
  // Literals are split after \x8E and \x7F because a hex escape would swallow the following C, D
  // or B as further digits.
  const TokenCase cases[] = {
      {"line break separates", "A\nB", {"A ", "B "}},
      {"CR LF and tab separate", "A\r\n\tB", {"A ", "B "}},
      {"byte above 126 splits a word", "AB\x8E" "CD", {"AB ", "CD "}},
      {"DEL and NUL are blanks", "A\x7F" "B\0C", {"A ", "B "}},
      {"last word without line break", "X Y", {"X ", "Y "}},
      {"trailing blanks give no token", "X   \n  ", {"X "}},
      {"empty source", "", {}},
      {"blanks only", "  \n\t ", {}},
      {"punctuation is part of a word", "(x) !$H", {"(x) ", "!$H "}},
  };
  for (const TokenCase& c : cases) EXPECT_EQ(tokens_of(c.source), c.tokens) << c.what;
}

TEST(Reader, NulInsideSourceIsABlank) {
  // The explicit length 3 keeps the NUL, where a string built from the bare literal would end.
  EXPECT_EQ(tokens_of(std::string("A\0B", 3)), (std::vector<std::string>{"A ", "B "}));
}

TEST(Reader, LongTokenKeepsItsFirst255Characters) {
  std::vector<std::string> t = tokens_of(std::string(300, 'x') + " Y");
  ASSERT_EQ(t.size(), 2u);
  // The 45 characters beyond the limit are discarded, not returned as a second token, and the
  // closing blank goes with them.
  EXPECT_EQ(t[0], std::string(255, 'x'));
  EXPECT_EQ(t[1], "Y ");
}

TEST(Reader, OtherDelimiterKeepsLeadingBlankAndNeedsItsEnd) {
  Reader r;
  ConsoleStreams console;
  reader_start(r, " AB \"rest");
  Text t;
  ASSERT_TRUE(read_token(r, console, '"', t));
  EXPECT_EQ(t, " AB \"");
  EXPECT_FALSE(read_token(r, console, '"', t));  // "rest" has no closing quote
  reader_start(r, "");
  EXPECT_FALSE(read_token(r, console, '"', t));
}

TEST(Reader, PendingTextsComeFirstAndStack) {
  Reader r;
  ConsoleStreams console;
  reader_start(r, "S ");
  push_pending(r, " B1 B2 ");
  Text t;
  ASSERT_TRUE(read_token(r, console, ' ', t));
  EXPECT_EQ(t, "B1 ");
  // B2 is still unread here; C goes ahead of it, and the source's S comes last.
  push_pending(r, " C ");  // an inner macro expands in place
  std::vector<std::string> rest;
  while (read_token(r, console, ' ', t)) rest.push_back(t);
  EXPECT_EQ(rest, (std::vector<std::string>{"C ", "B2 ", "S "}));
  EXPECT_FALSE(chars_left(r));
}

TEST(Reader, EchoShowsCharactersAsRead) {
  Reader r;
  ConsoleStreams console;
  reader_start(r, "AB\nC");
  Text t;
  r.echo_on = true;
  read_token(r, console, ' ', t);
  push_pending(r, " M ");
  read_token(r, console, ' ', t);
  r.echo_on = false;
  read_token(r, console, ' ', t);
  // The line break is echoed as a blank and M's leading blank is echoed too, hence two blanks in a
  // row; C is read with echo off.
  EXPECT_EQ(console.captured, "AB  M ");
}

struct NumberCase {
  const char* token;
  // Empty where the token is no number, as distinct from a valid 0.
  std::optional<std::uint16_t> value;
};

TEST(Reader, NumberTokens) {
  // Decimals range from -32768 to 32767 and are returned in two's complement, so -1 gives 0xFFFF;
  // hex takes capital digits up to #FFFF and no sign. The value decides, not the length: leading
  // zeros before 32767 are accepted, before 65535 they do not help.
  const NumberCase cases[] = {
      {"#FFFF ", 0xFFFF}, {"#10000 ", std::nullopt}, {"#ffff ", std::nullopt},
      {"# ", std::nullopt}, {"#0 ", 0},              {"#00000012 ", 0x12},
      {"-32768 ", 0x8000}, {"32767 ", 0x7FFF},       {"32768 ", std::nullopt},
      {"-32769 ", std::nullopt}, {"+5 ", std::nullopt}, {"-#10 ", std::nullopt},
      {"#-1 ", std::nullopt}, {"-0 ", 0},             {"007 ", 7},
      {"-1 ", 0xFFFF},     {"- ", std::nullopt},      {"", std::nullopt},
      {"   ", std::nullopt}, {"12a ", std::nullopt},  {"1.5 ", std::nullopt},
      {"#1G ", std::nullopt}, {"12345678901234567890 ", std::nullopt},
      {"00000000000000000000065535 ", std::nullopt}, {"000000000000000000032767 ", 0x7FFF},
  };
  for (const NumberCase& c : cases) EXPECT_EQ(parse_token_number(c.token), c.value) << c.token;
}

}  // namespace
