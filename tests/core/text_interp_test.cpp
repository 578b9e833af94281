// Name scan, name-code step and dictionary search.
#include <cstring>
#include <string_view>

#include "core/core_machine.h"

namespace {

class NameScanTest : public CoreMachine {
 protected:
  // Puts text at INPUT_AREA with the scan at its start and its end at INPUT_END.
  void input(std::string_view text) {
    std::memcpy(&byte(INPUT_AREA), text.data(), text.size());
    put(SCAN_PTR, INPUT_AREA);
    put(INPUT_END, static_cast<Addr>(INPUT_AREA + text.size() - 1));
    put(INPUT_EXHAUSTED, 0);
  }
  Cell scan(Cell c) {
    im.ps = PS_EMPTY;
    push({c});
    run_code(48);
    return stack().at(0);
  }
  Addr at() { return word_at(SCAN_PTR); }
};

TEST_F(NameScanTest, NamesBlanksAndComments) {
  input("  AB (x y) C");
  EXPECT_EQ(scan(1), 2);
  EXPECT_EQ(at(), INPUT_AREA + 2);
  EXPECT_EQ(scan(2), 1);
  EXPECT_EQ(at(), INPUT_AREA + 4);
  EXPECT_EQ(scan(1), 2);
  EXPECT_EQ(at(), INPUT_AREA + 11);
  EXPECT_FALSE(m.name_scan.in_comment);
  EXPECT_EQ(word_at(INPUT_EXHAUSTED), 0);
}

TEST_F(NameScanTest, NameEndingAtInputEndExhaustsTheInput) {
  input(" ABC");
  EXPECT_EQ(scan(1), 2);
  EXPECT_EQ(scan(2), 0);
  EXPECT_EQ(at(), INPUT_AREA + 4);
  EXPECT_EQ(word_at(INPUT_EXHAUSTED), 1);
  EXPECT_EQ(scan(1), 0);  // already past INPUT_END: exhausted at once
  EXPECT_EQ(at(), INPUT_AREA + 4);
}

TEST_F(NameScanTest, CommentStaysOpenAcrossInputLines) {
  input("AB(");
  EXPECT_EQ(scan(2), 1);
  EXPECT_EQ(at(), INPUT_AREA + 2);
  EXPECT_TRUE(m.name_scan.in_comment);
  EXPECT_EQ(scan(1), 0);
  input("still ) X");
  EXPECT_EQ(scan(1), 2);
  EXPECT_EQ(at(), INPUT_AREA + 8);
}

TEST_F(NameScanTest, OnlyThePlainBlankIsABlank) {
  input("\xA0x");
  EXPECT_EQ(scan(1), 2);
  EXPECT_EQ(at(), INPUT_AREA);
}

TEST_F(NameScanTest, ClassZeroStopsOnTheFirstCharacter) {
  input("  A");
  EXPECT_EQ(scan(0), 1);
  EXPECT_EQ(at(), INPUT_AREA);
  EXPECT_EQ(scan(0x0101), 2);  // only the low byte of c counts
}

TEST_F(NameScanTest, EndsAtTheTopOfTheImage) {
  put(SCAN_PTR, 0xFFFE);
  put(INPUT_END, 0xFFFF);
  byte(0xFFFE) = 'A';
  byte(0xFFFF) = 'B';
  push({2});
  EXPECT_EQ(run_code(48), 2 + 2 + 2);  // two bytes read, two words written
  EXPECT_EQ(stack(), std::vector<Cell>{0});
  EXPECT_EQ(at(), 0x0000);
  EXPECT_EQ(word_at(INPUT_EXHAUSTED), 1);
}

using NameCode = CoreMachine;

TEST_F(NameCode, OneStepFromZero) {
  push({0, 0, 0x41});
  EXPECT_EQ(run_code(46), 0);
  EXPECT_EQ(stack(), (std::vector<Cell>{0x0082, 0x0000}));
}

TEST_F(NameCode, StepsAgreeWithTheSharedRound) {
  // The state 0x57CE8D: low byte of z = bits 16-23, high byte = bits 8-15, y = bits 0-7.
  // The high bytes of y and x are ignored.
  push({0xCE57, 0xFF8D});
  for (char c : std::string_view("abc")) {
    push({static_cast<Cell>(0x7700 | static_cast<std::uint8_t>(c))});
    run_code(46);
  }
  EXPECT_EQ(stack(), (std::vector<Cell>{0x24CC, 0x00A2}));  // 0xCC24A2
}

class DictSearch : public CoreMachine {
 protected:
  // A header at h: length byte, name code bytes, link.
  void header(Addr h, std::uint8_t len, std::uint32_t code, Cell link) {
    name_code(h, len, code);
    put(static_cast<Addr>(h + 4), link);
  }
  // Length byte, then bits 16-23, 8-15 and 0-7 of the name-code state.
  void name_code(Addr a, std::uint8_t len, std::uint32_t code) {
    put_bytes(a, {len, static_cast<std::uint8_t>(code >> 16), static_cast<std::uint8_t>(code >> 8),
                  static_cast<std::uint8_t>(code)});
  }
  Cell search(std::uint8_t len, std::uint32_t code) {
    name_code(0x6000, len, code);
    put(NAME_CODE_PTR, 0x6000);
    im.ps = PS_EMPTY;
    run_code(47);
    EXPECT_EQ(im.ps, PS_EMPTY - 2);
    return stack().at(0);
  }
};

TEST_F(DictSearch, LinksAreRelativeToDictBase) {
  put(DICT_BASE, 0x1000);
  header(0x1000 + 0x40, 3, 0x111111, 0);
  header(0x1000 + 0x80, 0x83, 0x222222, 0x40);  // bit 7 is a kernel flag
  header(0x1000 + 0xC0, 5, 0x333333, 0x80);
  put(DICT_LATEST, 0xC0);
  EXPECT_EQ(search(5, 0x333333), 0x10C6);
  EXPECT_EQ(search(3, 0x222222), 0x1086);
  EXPECT_EQ(search(3, 0x111111), 0x1046);
  EXPECT_EQ(search(0x83, 0x222222), 0);  // a flagged key matches nothing
  EXPECT_EQ(search(3, 0x222223), 0);
  EXPECT_EQ(search(4, 0x333333), 0);
}

TEST_F(DictSearch, NewestHeaderIsExaminedEvenAtLinkZero) {
  put(DICT_BASE, 0x2000);
  put(DICT_LATEST, 0);
  header(0x2000, 2, 0xABCDEF, 0);
  EXPECT_EQ(search(2, 0xABCDEF), 0x2006);
  EXPECT_EQ(search(2, 0xABCDEE), 0);
}

TEST_F(DictSearch, ReadsKeyAndHeaderBytesThroughTheHook) {
  put(DICT_BASE, 0x1000);
  put(DICT_LATEST, 0x10);
  header(0x1010, 3, 0x010203, 0);
  put_bytes(0x6000, {3, 1, 9, 9});
  put(NAME_CODE_PTR, 0x6000);
  EXPECT_EQ(run_code(47), 4 + 3);  // the key, then the header up to its first difference
}

TEST_F(DictSearch, CycleInTheLinksEndsWithNotFound) {
  put(DICT_BASE, 0);
  header(0x3000, 1, 0x000001, 0x3100);
  header(0x3100, 1, 0x000002, 0x3000);
  put(DICT_LATEST, 0x3000);
  EXPECT_EQ(search(1, 0x000003), 0);
  EXPECT_EQ(search(1, 0x000002), 0x3106);
}

}  // namespace

namespace {

// The headers that brandle writes are the ones the kernel finds: load a
// compiled image and look each listed word up by its name code, computed
// with the name-code primitive from the shared initial state.
TEST_F(DictSearch, FindsTheWordsOfACompiledImage) {
  std::FILE* f = std::fopen(IPS_SOURCE_DIR "/tests/xcomp/data/GOLDEN.BIN", "rb");
  ASSERT_NE(f, nullptr);
  std::size_t n = std::fread(im.bytes, 1, 65536, f);
  std::fclose(f);
  ASSERT_GT(n, 0xD3u);
  put(DICT_BASE, 0);
  put(DICT_LATEST, 0xD3 - 6);  // RAW, the newest word
  const std::pair<const char*, Addr> words[] = {
      {"1bliteral", 0x18}, {"DROP", 0x58}, {"FIVE", 0x60}, {"COUNT", 0x6A}, {"BUF", 0x74},
      {"TEST", 0x80},      {"RUN", 0x96},  {"TICK", 0xC9}, {"RAW", 0xD3},
  };
  for (const auto& [name, field] : words) {
    im.ps = PS_EMPTY;
    push({(name_code_initial & 0xFF00) | name_code_initial >> 16, name_code_initial & 0xFF});
    for (const char* c = name; *c; ++c) {
      push({static_cast<std::uint8_t>(*c)});
      run_code(46);
    }
    Cell y = ps_pop(im), z = ps_pop(im);
    put_bytes(0x6000, {static_cast<std::uint8_t>(std::strlen(name)), static_cast<std::uint8_t>(z),
                       static_cast<std::uint8_t>(z >> 8), static_cast<std::uint8_t>(y)});
    put(NAME_CODE_PTR, 0x6000);
    run_code(47);
    EXPECT_EQ(stack(), std::vector<Cell>{field}) << name;
  }
}

}  // namespace
