// The host options of the command line.
#include "vm/host/options.h"

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::string>;

TEST(HostOptions, GoodCommandLines) {
  struct Case {
    Args args;
    OptionsVerdict verdict;
    bool headless;
    std::uint64_t max_ticks;
    std::string image, video;
    Args switches;
  } cases[] = {
      {{}, OptionsVerdict::run, false, 0, "", "", {}},
      {{"--headless"}, OptionsVerdict::run, true, 0, "", "", {}},
      {{"--max-ticks", "50"}, OptionsVerdict::run, false, 50, "", "", {}},
      {{"--max-ticks=50"}, OptionsVerdict::run, false, 50, "", "", {}},
      {{"--max-ticks=18446744073709551615"}, OptionsVerdict::run, false, 18446744073709551615u, "", "", {}},
      {{"--dump-image", "a.bin", "--dump-video=v=1.bin"}, OptionsVerdict::run, false, 0, "a.bin", "v=1.bin", {}},
      {{"--dump-image", "/X"}, OptionsVerdict::run, false, 0, "/X", "", {}},  // a value is no switch
      {{"/NOBIOS", "--headless", "junk", "--unknown", "-h", "/x"},
       OptionsVerdict::run, true, 0, "", "", {"/NOBIOS", "junk", "--unknown", "-h", "/x"}},
      {{"--help"}, OptionsVerdict::help, false, 0, "", "", {}},
      {{"--version", "--max-ticks", "3"}, OptionsVerdict::version, false, 3, "", "", {}},
      {{"--version", "--help"}, OptionsVerdict::help, false, 0, "", "", {}},
      {{"--HEADLESS"}, OptionsVerdict::run, false, 0, "", "", {"--HEADLESS"}},
  };
  for (const Case& c : cases) {
    ParsedCommandLine p = parse_command_line(c.args);
    std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(p.verdict, c.verdict) << what;
    EXPECT_EQ(p.options.headless, c.headless) << what;
    EXPECT_EQ(p.options.max_ticks, c.max_ticks) << what;
    EXPECT_EQ(p.options.dump_image, c.image) << what;
    EXPECT_EQ(p.options.dump_video, c.video) << what;
    EXPECT_EQ(p.switches, c.switches) << what;
  }
}

TEST(HostOptions, UnknownDoubleDashArgumentsAreNamedForAWarning) {
  ParsedCommandLine p = parse_command_line({"--headles", "/NOBIOS", "-x", "--max-ticks=5", "--HEADLESS"});
  EXPECT_EQ(p.verdict, OptionsVerdict::run);
  EXPECT_EQ(p.unknown, (Args{"--headles", "--HEADLESS"}));
  EXPECT_EQ(p.options.max_ticks, 5u);
}

TEST(HostOptions, BadValuesNameWhatWasWrong) {
  struct Case {
    Args args;
    std::string message;
  } cases[] = {
      {{"--max-ticks"}, "--max-ticks needs a value"},
      {{"--max-ticks", "abc"}, "--max-ticks needs a whole number of ticks from 1 up, not \"abc\""},
      {{"--max-ticks=0"}, "not \"0\""},
      {{"--max-ticks=-5"}, "not \"-5\""},
      {{"--max-ticks=5x"}, "not \"5x\""},
      {{"--max-ticks="}, "not \"\""},
      {{"--max-ticks=18446744073709551616"}, "not \"18446744073709551616\""},
      {{"--dump-image"}, "--dump-image needs a value"},
      {{"--dump-video="}, "--dump-video needs a file name"},
      {{"--headless=yes"}, "--headless takes no value, but was given \"yes\""},
      {{"--help=me"}, "--help takes no value"},
      {{"--help", "--max-ticks", "x"}, "not \"x\""},
  };
  for (const Case& c : cases) {
    ParsedCommandLine p = parse_command_line(c.args);
    EXPECT_EQ(p.verdict, OptionsVerdict::bad) << c.args[0];
    EXPECT_NE(p.error.find(c.message), std::string::npos) << p.error;
  }
}

TEST(HostOptions, HelpListsEveryOption) {
  for (const char* name : {"--headless", "--max-ticks N", "--dump-image FILE", "--dump-video FILE", "--help", "--version"})
    EXPECT_NE(std::string(quillon_help_text).find(name), std::string::npos) << name;
}

}  // namespace
