// Code 76, screen-shown: 1 only while a terminal or the page shows the
// screen and its keys come from a person, so that a kernel's wait for a key
// never holds up a headless run, a script or a key script.
#include "support/machine.h"
#include "vm/console/key_script.h"
#include "vm/host/host.h"

namespace {

struct Shown {
  const char* what;
  bool screen_shown;
  bool script_mode;
  const char* key_script;  // its text, "" for none
  std::size_t keys_taken;  // of its steps
  Cell expected;
};

const Shown cases[] = {
    {"headless", false, false, "", 0, 0},
    {"in a terminal", true, false, "", 0, 1},
    {"in a terminal in script mode", true, true, "", 0, 0},
    {"while a key script types", true, false, "AB", 1, 0},
    {"once the key script has typed", true, false, "AB", 2, 1},
    {"headless once the key script has typed", false, false, "AB", 2, 0},
};

class ScreenShown : public ::testing::TestWithParam<Shown> {};

TEST_P(ScreenShown, TellsWhetherAPersonReadsTheScreen) {
  const Shown& c = GetParam();
  support::MachineSetup setup;
  setup.configuration = support::nobios;
  setup.codes = support::Codes::all;
  support::MachineFixture f(setup);
  f.m.host->front_end.screen_shown = c.screen_shown;
  f.m.host->script.active = c.script_mode;
  std::string error;
  KeyScript& s = f.m.keyboard.typing.script;
  ASSERT_TRUE(parse_key_script(c.key_script, s, error)) << error;
  s.next = c.keys_taken;
  f.run(76);
  EXPECT_EQ(f.take_stack(), std::vector<Cell>{c.expected});
}

INSTANTIATE_TEST_SUITE_P(Host, ScreenShown, ::testing::ValuesIn(cases), [](const auto& i) {
  std::string n;
  for (const char* p = i.param.what; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

}  // namespace
