// The names of the kernel's words, as the kernel finds them and as WORDS
// shows them, against brandle's listing, which names every word.
#include <algorithm>
#include <map>
#include <regex>

#include "common/text.h"
#include "kernel/listing.h"
#include "kernel/session.h"

namespace {

TEST(KernelNameTable, NamesEveryWordAUserCalls) {
  const auto words = listed_words();
  ASSERT_GT(words.size(), 100u);
  unsigned table_var = 0;
  std::vector<std::string> expected;
  for (const auto& [name, cfa] : words) {
    if (name == "$WTAB") table_var = cfa;
    // The kernel's own words ($...) and the compiler's (lower case) are not listed;
    // the stand-ins for brandle's keywords get their names at boot.
    if (name[0] == '$' || std::any_of(name.begin(), name.end(), ::islower)) continue;
    expected.push_back(name.size() > 1 && name[0] == '_' ? name.substr(1) : name);
  }
  ASSERT_NE(table_var, 0u) << "no $WTAB in the listing";
  std::vector<std::string> names = table_names(read_file(run_dir / "DESKTOP.BIN"), table_var);
  std::vector<std::string> sorted_names = names, sorted_expected = expected;
  std::sort(sorted_names.begin(), sorted_names.end());
  std::sort(sorted_expected.begin(), sorted_expected.end());
  EXPECT_EQ(std::adjacent_find(sorted_names.begin(), sorted_names.end()), sorted_names.end()) << "a name twice";
  EXPECT_EQ(sorted_names, sorted_expected);
  EXPECT_EQ(names, expected) << "the table follows the order of definition";
}

// The colon words of words.ips and abort.ips whose names begin with $ are
// named in the kernel's table of the $ words, each without its $, for the
// backtrace; WORDS does not show that table.
TEST(KernelNameTable, NamesTheDollarColonWordsForTheBacktrace) {
  const std::string image = read_file(run_dir / "DESKTOP.BIN");
  std::vector<std::string> expected;
  const std::regex colon_word(R"((?:^|\s)(?::|:PRIOR)\s+\$(\S+))");
  for (const char* file : {"kernels/shared/words.ips", "kernels/shared/abort.ips"}) {
    const std::string source = read_file(fs::path(IPS_SOURCE_DIR) / file);
    for (std::sregex_iterator m(source.begin(), source.end(), colon_word), end; m != end; ++m)
      expected.push_back((*m)[1]);
  }
  ASSERT_GT(expected.size(), 10u);
  unsigned table_var = 0;
  for (const auto& [name, cfa] : listed_words())
    if (name == "$DTAB") table_var = cfa;
  ASSERT_NE(table_var, 0u) << "no $DTAB in the listing";
  std::vector<std::string> names = table_names(image, table_var);
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

}  // namespace

// Every header carries the name code of its word's name; the stand-ins that
// brandle's keywords force on the source (_DUP for DUP) carry their real names.
TEST(KernelHeaders, HoldTheNameCodesOfTheirNames) {
  const std::string image = read_file(run_dir / "DESKTOP.BIN");
  auto byte = [&](unsigned a) { return static_cast<unsigned char>(image.at(a)); };
  for (const auto& [listed, cfa] : listed_words()) {
    const std::string name = listed.size() > 1 && listed[0] == '_' ? listed.substr(1) : listed;
    std::uint32_t state = name_code_initial;
    for (char c : name) state = name_code_step(state, static_cast<std::uint8_t>(c));
    const unsigned h = cfa - 6;
    EXPECT_EQ(byte(h) & 0x3F, name.size()) << listed;
    EXPECT_EQ(byte(h + 1), (state >> 16) & 0xFF) << listed;
    EXPECT_EQ(byte(h + 2), (state >> 8) & 0xFF) << listed;
    EXPECT_EQ(byte(h + 3), state & 0xFF) << listed;
  }
}
