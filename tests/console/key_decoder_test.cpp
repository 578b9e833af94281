// The key decoder's table of terminal sequences.
#include <gtest/gtest.h>

#include "vm/backends/key_decoder.h"

namespace {

constexpr Nanos ms = 1'000'000;

struct Case {
  const char* bytes;
  std::vector<PcKey> keys;
};

std::vector<PcKey> decode_all(KeyDecoder& d, std::string_view bytes) {
  std::vector<PcKey> keys;
  key_decoder_feed(d, bytes, 0, keys);
  key_decoder_idle(d, 100 * ms, keys);
  return keys;
}

TEST(KeyDecoder, TerminalSequences) {
  const Case cases[] = {
      // Characters and control keys.
      {"a", {{'a', 0x1E}}},
      {"Z", {{'Z', 0x2C}}},
      {"\r", {{0x0D, 0x1C}}},
      {"\n", {{0x0D, 0x1C}}},
      {"\x7F", {{0x08, 0x0E}}},
      {"\x08", {{0x08, 0x0E}}},
      {"\t", {{0x09, 0x0F}}},
      {"\x01", {{0x01, 0x1E}}},
      {"\xC3\xA9", {{0x82, 0}}},       // e acute
      {"\xE2\x94\x80", {{0xC4, 0}}},   // a box line
      {"\xE2\x82\xAC", {}},            // the euro sign: not in code page 437
      // Esc alone and Alt by the ESC prefix.
      {"\x1B", {{0x1B, 0x01}}},
      {"\x1Bx", {{0, 0x2D}}},
      {"\x1BX", {{0, 0x2D}}},
      {"\x1B" "1", {{0, 0x78}}},
      {"\x1B" "0", {{0, 0x81}}},
      {"\x1B\x7F", {{0, 0x0E}}},
      {"\x1B[", {{0, 0x1A}}},
      // Cursor block, normal and application mode, and the Linux console.
      {"\x1B[A", {{0xE0, 0x48}}},
      {"\x1BOA", {{0xE0, 0x48}}},
      {"\x1B[B", {{0xE0, 0x50}}},
      {"\x1B[C", {{0xE0, 0x4D}}},
      {"\x1B[D", {{0xE0, 0x4B}}},
      {"\x1B[H", {{0xE0, 0x47}}},
      {"\x1BOH", {{0xE0, 0x47}}},
      {"\x1B[F", {{0xE0, 0x4F}}},
      {"\x1B[1~", {{0xE0, 0x47}}},
      {"\x1B[4~", {{0xE0, 0x4F}}},
      {"\x1B[7~", {{0xE0, 0x47}}},
      {"\x1B[8~", {{0xE0, 0x4F}}},
      {"\x1B[2~", {{0xE0, 0x52}}},
      {"\x1B[3~", {{0xE0, 0x53}}},
      {"\x1B[5~", {{0xE0, 0x49}}},
      {"\x1B[6~", {{0xE0, 0x51}}},
      // Function keys: xterm, VT220 and the Linux console.
      {"\x1BOP", {{0, 0x3B}}},
      {"\x1BOS", {{0, 0x3E}}},
      {"\x1B[11~", {{0, 0x3B}}},
      {"\x1B[[A", {{0, 0x3B}}},
      {"\x1B[[E", {{0, 0x3F}}},
      {"\x1B[15~", {{0, 0x3F}}},
      {"\x1B[17~", {{0, 0x40}}},
      {"\x1B[21~", {{0, 0x44}}},
      {"\x1B[23~", {{0, 0x85}}},
      {"\x1B[24~", {{0, 0x86}}},
      // xterm's modifier forms.
      {"\x1B[1;2A", {{0xE0, 0x48}}},
      {"\x1B[1;5A", {{0xE0, 0x8D}}},
      {"\x1B[1;3A", {{0, 0x98}}},
      {"\x1B[1;9A", {{0, 0x98}}},
      {"\x1B[1;5D", {{0xE0, 0x73}}},
      {"\x1B[1;5C", {{0xE0, 0x74}}},
      {"\x1B[1;5H", {{0xE0, 0x77}}},
      {"\x1B[1;3F", {{0, 0x9F}}},
      {"\x1B[3;5~", {{0xE0, 0x93}}},
      {"\x1B[6;3~", {{0, 0xA1}}},
      {"\x1B[1;2P", {{0, 0x54}}},
      {"\x1B[1;5Q", {{0, 0x5F}}},
      {"\x1B[1;3S", {{0, 0x6B}}},
      {"\x1BO2P", {{0, 0x54}}},
      {"\x1B[15;2~", {{0, 0x58}}},
      {"\x1B[21;5~", {{0, 0x67}}},
      {"\x1B[23;2~", {{0, 0x87}}},
      {"\x1B[24;3~", {{0, 0x8C}}},
      {"\x1B[Z", {{0, 0x0F}}},
      // Alt by an ESC before a sequence, and the keypad in application mode.
      {"\x1B\x1B[A", {{0, 0x98}}},
      {"\x1B\x1Bx", {{0x1B, 0x01}, {0, 0x2D}}},  // Esc late, then Alt-X
      {"\x1BOM", {{0x0D, 0x1C}}},
      {"\x1BOq", {{'1', 0x02}}},
      // Unknown sequences are dropped whole, and what follows is typed.
      {"\x1B[99~a", {{'a', 0x1E}}},
      {"\x1B[?1;2cb", {{'b', 0x30}}},
      {"\x1B[200~", {}},
      {"\x1B[1;5Xc", {{'c', 0x2E}}},
      {"\x1BOzd", {{'d', 0x20}}},
      {"\x1B[[Ze", {{'e', 0x12}}},
      {"\x1B[1;2", {}},
      // Several keys in one read.
      {"ab\x1B[Ac", {{'a', 0x1E}, {'b', 0x30}, {0xE0, 0x48}, {'c', 0x2E}}},
  };
  for (const Case& c : cases) {
    KeyDecoder d;
    EXPECT_EQ(decode_all(d, c.bytes), c.keys) << testing::PrintToString(std::string(c.bytes));
    EXPECT_TRUE(d.pending.empty());
  }
}

// In a UTF-8 locale a byte that is no UTF-8 is dropped and counted: a stray
// 0xF8 is never Alt-X. Elsewhere bit 7 is the meta bit, Alt.
TEST(KeyDecoder, BytesThatAreNoUtf8) {
  struct MetaCase {
    const char* bytes;
    bool utf8;
    std::vector<PcKey> keys;
    std::uint64_t invalid;
  } cases[] = {
      {"\xF8", true, {}, 1},                        // x with bit 7, or a Latin-1 o-slash
      {"\xB1", true, {}, 1},
      {"\xE1", true, {}, 1},                        // a UTF-8 lead byte, but nothing follows
      {"\xE1" "b", true, {{'b', 0x30}}, 1},
      {"1\xF8" "2", true, {{'1', 0x02}, {'2', 0x03}}, 1},
      {"\xC3\xA9", true, {{0x82, 0}}, 0},          // a real UTF-8 character
      {"\xF8", false, {{0, 0x2D}}, 0},              // the meta bit: Alt-X
      {"\xB1", false, {{0, 0x78}}, 0},
      {"\xE1", false, {{0, 0x1E}}, 0},
  };
  for (const MetaCase& c : cases) {
    KeyDecoder d;
    d.utf8 = c.utf8;
    EXPECT_EQ(decode_all(d, c.bytes), c.keys) << testing::PrintToString(std::string(c.bytes)) << " utf8 " << c.utf8;
    EXPECT_EQ(d.invalid_bytes, c.invalid) << testing::PrintToString(std::string(c.bytes));
  }
}

// Between the markers of a bracketed paste everything is typed text: ESC x
// is the character 0x1B and an x, never Alt-X; after the end marker keys are
// keys again.
TEST(KeyDecoder, BracketedPasteIsText) {
  const PcKey esc_char = {0x1B, 0x01}, enter = {0x0D, 0x1C};
  const Case cases[] = {
      {"\x1B[200~1 2 + .\r\x1B[201~", {{'1', 0x02}, {' ', 0x39}, {'2', 0x03}, {' ', 0x39}, {'+', 0x0D}, {' ', 0x39},
                                          {'.', 0x34}, enter}},
      {"\x1B[200~\x1Bx\x1B[201~", {esc_char, {'x', 0x2D}}},
      {"\x1B[200~\x1B[A\x1B[201~\x1B[A", {esc_char, {'[', 0x1A}, {'A', 0x1E}, {0xE0, 0x48}}},
      {"\x1B[200~a\x1B[201~\x1Bx", {{'a', 0x1E}, {0, 0x2D}}},
  };
  for (const Case& c : cases) {
    KeyDecoder d;
    EXPECT_EQ(decode_all(d, c.bytes), c.keys) << testing::PrintToString(std::string(c.bytes));
    EXPECT_FALSE(d.in_paste);
  }
  KeyDecoder split;
  std::vector<PcKey> keys;
  key_decoder_feed(split, "\x1B[200~\x1B", 0, keys);
  key_decoder_idle(split, 100 * ms, keys);
  key_decoder_feed(split, "x\x1B[20", 101 * ms, keys);
  key_decoder_feed(split, "1~\x1Bx", 102 * ms, keys);
  key_decoder_idle(split, 200 * ms, keys);
  EXPECT_EQ(keys, (std::vector<PcKey>{esc_char, {'x', 0x2D}, {0, 0x2D}})) << "markers split over reads";
}

// Characters beyond ASCII: those code page 437 has are typed as their code,
// the others are dropped and counted for the note at the end, never typed
// as some other character; the keys after them arrive in either locale.
TEST(KeyDecoder, CharactersBeyondAscii) {
  struct Count {
    const char* bytes;
    bool utf8;
    std::vector<PcKey> keys;
    std::size_t dropped;
  };
  const Count cases[] = {
      {"\xC3\xA9" "1", true, {{0x82, 0}, {'1', 0x02}}, 0},           // e acute
      {"\xC3\xBC\xC3\x9F", true, {{0x81, 0}, {0xE1, 0}}, 0},        // u umlaut, sharp s
      {"\xE2\x82\xAC" "1", true, {{'1', 0x02}}, 1},                 // the euro sign
      {"\xE2\x82\xAC\xF0\x9F\x98\x80" "2", true, {{'2', 0x03}}, 2},  // and an emoji
      {"\xC3\xA9" "3", false, {{0, 0x2E}, {'3', 0x04}}, 0},           // meta bytes in a C locale: Alt-C, then 3
  };
  for (const Count& c : cases) {
    KeyDecoder d;
    d.utf8 = c.utf8;
    EXPECT_EQ(decode_all(d, c.bytes), c.keys) << testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(d.dropped_characters, c.dropped) << testing::PrintToString(std::string(c.bytes));
  }
}

TEST(KeyDecoder, EscapeDelay) {
  KeyDecoder d;
  std::vector<PcKey> keys;
  key_decoder_feed(d, "\x1B", 0, keys);
  key_decoder_idle(d, 10 * ms, keys);
  EXPECT_TRUE(keys.empty()) << "within the delay the ESC may begin a sequence";
  key_decoder_feed(d, "[A", 15 * ms, keys);
  EXPECT_EQ(keys, (std::vector<PcKey>{{0xE0, 0x48}})) << "a sequence split over two reads";
  keys.clear();
  key_decoder_feed(d, "\x1B", 100 * ms, keys);
  key_decoder_idle(d, 100 * ms + escape_delay_ns, keys);
  EXPECT_EQ(keys, (std::vector<PcKey>{{0x1B, 0x01}})) << "Esc alone after the delay";
  keys.clear();
  key_decoder_feed(d, "\xC3", 200 * ms, keys);
  key_decoder_feed(d, "\xA9", 201 * ms, keys);
  EXPECT_EQ(keys, (std::vector<PcKey>{{0x82, 0}})) << "a UTF-8 character split over two reads";
}

TEST(KeyDecoder, TerminfoStringsComeFirst) {
  KeyDecoder d;
  key_decoder_add(d, "\x1B[25~", SpecialKey::f1, mod_shift);
  key_decoder_add(d, "\x1BOA", SpecialKey::up, 0);
  key_decoder_add(d, "\x1B[1;2B", SpecialKey::down, mod_shift);
  EXPECT_EQ(decode_all(d, "\x1B[25~"), (std::vector<PcKey>{{0, 0x54}}));
  EXPECT_EQ(decode_all(d, "\x1BOA"), (std::vector<PcKey>{{0xE0, 0x48}}));
  EXPECT_EQ(decode_all(d, "\x1B[1;2B"), (std::vector<PcKey>{{0xE0, 0x50}}));
}

}  // namespace
