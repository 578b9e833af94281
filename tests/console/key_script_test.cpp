// Key scripts: parsing and its errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vm/console/key_script.h"
#include "vm/devices/pc_keys.h"
#include "vm/host/front_end.h"

namespace {

// Parses a script that must be valid and lists its steps as keys. A wait appears as the marker
// {0xFF, 0xFF} without its length, so the tables check where a wait stands but not how long it is.
std::vector<PcKey> keys_of(const std::string& text) {
  KeyScript s;
  std::string error;
  EXPECT_TRUE(parse_key_script(text, s, error)) << text << ": " << error;
  std::vector<PcKey> out;
  for (const KeyScriptStep& step : s.steps) out.push_back(step.wait_ticks ? PcKey{0xFF, 0xFF} : step.key);
  return out;
}

// A carriage return with a line feed gives one Enter, and {wait:0} gives no step. In "{{}" the
// doubled brace types one "{", and the "}" left over is an ordinary character.
TEST(KeyScript, TextAndNamedKeys) {
  struct Case {
    const char* text;
    std::vector<PcKey> keys;
  } cases[] = {
      {"ab", {{'a', 0x1E}, {'b', 0x30}}},
      {"A\n", {{'A', 0x1E}, {0x0D, 0x1C}}},
      {"x\r\ny", {{'x', 0x2D}, {0x0D, 0x1C}, {'y', 0x15}}},
      {"{Enter}{Esc}{Tab}{Bksp}", {{0x0D, 0x1C}, {0x1B, 0x01}, {0x09, 0x0F}, {0x08, 0x0E}}},
      {"{Left}{Right}{Up}{Down}", {{0xE0, 0x4B}, {0xE0, 0x4D}, {0xE0, 0x48}, {0xE0, 0x50}}},
      {"{Home}{End}{PgUp}{PgDn}{Ins}{Del}",
       {{0xE0, 0x47}, {0xE0, 0x4F}, {0xE0, 0x49}, {0xE0, 0x51}, {0xE0, 0x52}, {0xE0, 0x53}}},
      {"{F1}{F10}{F11}{F12}", {{0, 0x3B}, {0, 0x44}, {0, 0x85}, {0, 0x86}}},
      {"{Alt-A}{Alt-X}{Alt-z}{Alt-1}{Alt-0}", {{0, 0x1E}, {0, 0x2D}, {0, 0x2C}, {0, 0x78}, {0, 0x81}}},
      {"{scan:3b}{scan:9C}{char:41}{char:e0}", {{0, 0x3B}, {0, 0x9C}, {'A', 0x1E}, {0xE0, 0}}},
      {"{{}", {{'{', 0x1A}, {'}', 0x1B}}},
      {"\xC3\xA9\xE2\x94\x80\xCF\x80", {{0x82, 0}, {0xC4, 0}, {0xE3, 0}}},
      {"{wait:5}a", {{0xFF, 0xFF}, {'a', 0x1E}}},
      {"{wait:0}", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(keys_of(c.text), c.keys) << c.text;
}

TEST(KeyScript, FaultsNameTheLineAndTheCause) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"ok\n{Foo}", "line 2: unknown key {Foo}"},
      {"{scan:123}", "line 1: unknown key {scan:123}"},
      {"{scan:xy}", "line 1: unknown key {scan:xy}"},
      {"{wait:-1}", "line 1: unknown key {wait:-1}"},
      {"{Alt-!}", "line 1: unknown key {Alt-!}"},
      {"{}", "line 1: unknown key {}"},
      {"a{Enter", "line 1: \"{\" without its \"}\" (type a brace as {{)"},
      {"{Enter\n}", "line 1: \"{\" without its \"}\" (type a brace as {{)"},
      {"\xE2\x82\xAC", "line 1: the character \xE2\x82\xAC (U+20AC) is not in code page 437"},
      {"\xFF", "line 1: the text is not UTF-8"},
      {"\xC3", "line 1: the text is not UTF-8"},
  };
  for (const Case& c : cases) {
    KeyScript s;
    std::string error;
    EXPECT_FALSE(parse_key_script(c.text, s, error)) << c.text;
    EXPECT_EQ(error, c.message);
  }
}

TEST(KeyScript, LoadNamesTheFile) {
  KeyScript s;
  std::string error;
  EXPECT_FALSE(load_key_script("/nonexistent/keys.txt", s, error));
  // The system's own reason follows the path when the file cannot be read.
  EXPECT_EQ(error, "cannot read the key script /nonexistent/keys.txt: No such file or directory");
  auto path = std::filesystem::temp_directory_path() / "quillon-keys-test.txt";
  // The unnamed stream closes at the end of this statement, so the load below sees the full text.
  std::ofstream(path) << "{Bad}";
  EXPECT_FALSE(load_key_script(path.string(), s, error));
  // A parse fault keeps its line and cause and gains the path in front.
  EXPECT_EQ(error, "key script " + path.string() + ", line 1: unknown key {Bad}");
  std::filesystem::remove(path);
}

}  // namespace
