// The host options of the command line.
#include "vm/host/options.h"

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::string>;

// The cases fix which verdict wins when several are asked for: help beats version and setup, in
// either order tried here. Parsing still goes on after the option that sets the verdict, so
// "--version --max-ticks 3" yields version with max_ticks 3.
TEST(HostOptions, GoodCommandLines) {
  struct Case {
    Args args;
    OptionsVerdict verdict;
    bool headless;
    // 0 means that no limit was given. The two cannot be confused, because an explicit
    // --max-ticks=0 is refused. The largest value accepted is 18446744073709551615, the top of the
    // 64-bit range.
    std::uint64_t max_ticks;
    // Empty when the option is absent. A value is split off at the first "=" only, so
    // "--dump-video=v=1.bin" gives the file name "v=1.bin".
    std::string image, video;
    // What is left once options and their values are taken out, in command-line order and with the
    // spelling unchanged: "/NOBIOS --headless junk /x" leaves "/NOBIOS", "junk" and "/x".
    Args switches;
  } cases[] = {
      {{}, OptionsVerdict::run, false, 0, "", "", {}},
      {{"--headless"}, OptionsVerdict::run, true, 0, "", "", {}},
      {{"--max-ticks", "50"}, OptionsVerdict::run, false, 50, "", "", {}},
      {{"--max-ticks=50"}, OptionsVerdict::run, false, 50, "", "", {}},
      {{"--max-ticks=18446744073709551615"}, OptionsVerdict::run, false, 18446744073709551615u, "", "", {}},
      {{"--dump-image", "a.bin", "--dump-video=v=1.bin"}, OptionsVerdict::run, false, 0, "a.bin", "v=1.bin", {}},
      {{"--dump-image", "/X"}, OptionsVerdict::run, false, 0, "/X", "", {}},  // a value is no switch
      {{"/NOBIOS", "--headless", "junk", "/x"}, OptionsVerdict::run, true, 0, "", "", {"/NOBIOS", "junk", "/x"}},
      {{"-h"}, OptionsVerdict::help, false, 0, "", "", {}},
      {{"-V"}, OptionsVerdict::version, false, 0, "", "", {}},
      {{"-v"}, OptionsVerdict::version, false, 0, "", "", {}},
      {{"--setup", "dir"}, OptionsVerdict::setup, false, 0, "", "", {}},
      {{"--setup=dir", "--help"}, OptionsVerdict::help, false, 0, "", "", {}},
      {{"--help"}, OptionsVerdict::help, false, 0, "", "", {}},
      {{"--version", "--max-ticks", "3"}, OptionsVerdict::version, false, 3, "", "", {}},
      {{"--version", "--help"}, OptionsVerdict::help, false, 0, "", "", {}},
  };
  for (const Case& c : cases) {
    ParsedCommandLine p = parse_command_line(c.args);
    // The first argument labels a failure. The case with no arguments needs its own label, since
    // args[0] of an empty vector is undefined behaviour.
    std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(p.verdict, c.verdict) << what;
    EXPECT_EQ(p.options.headless, c.headless) << what;
    EXPECT_EQ(p.options.max_ticks, c.max_ticks) << what;
    EXPECT_EQ(p.options.dump_image, c.image) << what;
    EXPECT_EQ(p.options.dump_video, c.video) << what;
    EXPECT_EQ(p.switches, c.switches) << what;
  }
}

// Files that exist, for the tests: K.BIN, OTHER.BIN and /X (a file that is
// also a DOS switch).
bool test_file(const std::string& arg) { return arg == "K.BIN" || arg == "OTHER.BIN" || arg == "/X"; }

// Three kinds of leftover argument are told apart: "/NOBIOS" and "/Setclock" are known switches
// and go unreported, "/foo" and a lone "/" are unknown switches, and "junk" is a plain word. None
// of them stops the run, and the option between them still takes effect.
TEST(HostOptions, IgnoredArgumentsAreNamedForAWarning) {
  ParsedCommandLine p = parse_command_line({"/NOBIOS", "--max-ticks=5", "/foo", "/Setclock", "junk", "/"}, test_file);
  EXPECT_EQ(p.verdict, OptionsVerdict::run);
  EXPECT_EQ(p.unknown_switches, (Args{"/foo", "/"}));
  EXPECT_EQ(p.unknown, (Args{"junk"}));
  EXPECT_EQ(p.options.max_ticks, 5u);
  EXPECT_EQ(p.options.kernel_file, "");
}

// An option quillon does not know, or a file name that names no file, stops
// the start: a typing error must not boot the default kernel.
TEST(HostOptions, UnknownOptionsAndMissingFilesAreBad) {
  // A word that names no file is an error only if it looks like a file name. The cases with a dot,
  // a backslash or a slash past the first character are refused, while "junk" and "/foo" in the
  // test above merely earn a warning. So "/no/such" is a missing file but "/foo" is a switch.
  // Option names are case-sensitive, and an unknown one is reported with its "=value" still
  // attached.
  struct Case {
    Args args;
    std::string message;
  } cases[] = {
      {{"--headles"}, "unknown option --headles"},
      {{"-x"}, "unknown option -x"},
      {{"--HEADLESS"}, "unknown option --HEADLESS"},
      {{"-"}, "unknown option -"},
      {{"K.BIN", "--bogus=1"}, "unknown option --bogus=1"},
      {{"MISSING.BIN"}, "no such file: MISSING.BIN"},
      {{"prog.ips"}, "no such file: prog.ips"},
      {{"Prog.Ips"}, "no such file: Prog.Ips"},
      {{"dir/prog"}, "no such file: dir/prog"},
      {{"c:\\ips\\k"}, "no such file: c:\\ips\\k"},
      {{"/no/such"}, "no such file: /no/such"},
      {{"--transcript"}, "--transcript needs a value"},
      {{"--transcript="}, "--transcript needs a file name"},
      {{"-e"}, "-e needs a value"},
      {{"--keep-going=1"}, "--keep-going takes no value, but was given \"1\""},
  };
  for (const Case& c : cases) {
    // test_file makes K.BIN an existing file, so in the case that begins with it the error can
    // come only from --bogus=1.
    ParsedCommandLine p = parse_command_line(c.args, test_file);
    EXPECT_EQ(p.verdict, OptionsVerdict::bad) << c.args[0];
    EXPECT_EQ(p.error, c.message) << c.args[0];
  }
}

// These names are unknown to test_file, so the parser gets two predicates below:
// test_file_or_program says that a file exists, test_program that it holds program text. Passing
// test_file alone as the first would make P.IPS a missing file.
bool test_program(const std::string& arg) { return arg == "P.IPS" || arg == "Q.IPS"; }
bool test_file_or_program(const std::string& arg) { return test_file(arg) || test_program(arg); }

// Program files and -e lines make the script, in command-line order; a file
// of program text is no kernel.
TEST(HostOptions, TheScript) {
  struct Case {
    Args args;
    // The order of the pairs matters, as files and -e lines are interleaved. The argument after -e
    // is taken verbatim, even when it starts with a dash ("-5 . --x") or is empty; only a missing
    // one is an error.
    std::vector<std::pair<bool, std::string>> script;  // (is a file, text)
    std::string kernel;
  } cases[] = {
      {{}, {}, ""},
      {{"P.IPS"}, {{true, "P.IPS"}}, ""},
      {{"K.BIN", "P.IPS"}, {{true, "P.IPS"}}, "K.BIN"},
      {{"P.IPS", "-e", "1 .", "Q.IPS", "-e=2 ."}, {{true, "P.IPS"}, {false, "1 ."}, {true, "Q.IPS"}, {false, "2 ."}}, ""},
      {{"-e", "-5 . --x"}, {{false, "-5 . --x"}}, ""},
      {{"-e", ""}, {{false, ""}}, ""},
  };
  for (const Case& c : cases) {
    ParsedCommandLine p = parse_command_line(c.args, test_file_or_program, test_program);
    // An ASSERT leaves the whole test at the first bad verdict, so neither the later cases nor the
    // transcript check after the loop would run.
    ASSERT_EQ(p.verdict, OptionsVerdict::run) << p.error;
    // The items are copied into pairs, which can be compared with the expected list in one step.
    std::vector<std::pair<bool, std::string>> got;
    for (const ScriptItem& i : p.options.script) got.emplace_back(i.is_file, i.text);
    EXPECT_EQ(got, c.script) << (c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(p.options.kernel_file, c.kernel);
  }
  ParsedCommandLine p = parse_command_line({"--transcript", "t.txt", "--keep-going"}, test_file);
  EXPECT_EQ(p.options.transcript_file, "t.txt");
  EXPECT_TRUE(p.options.keep_going);
}

TEST(HostOptions, TheKernelFile) {
  struct Case {
    Args args;
    std::string kernel;
    Args extra;     // further file arguments, ignored
    Args switches;  // for the DOS switches: every argument that is no option
  } cases[] = {
      {{"--kernel", "A.BIN"}, "A.BIN", {}, {}},
      {{"--kernel=A.BIN"}, "A.BIN", {}, {}},
      {{"K.BIN"}, "K.BIN", {}, {"K.BIN"}},
      {{"/x", "K.BIN", "/NOBIOS"}, "K.BIN", {}, {"/x", "K.BIN", "/NOBIOS"}},
      {{"/X"}, "", {}, {"/X"}},  // a DOS switch first
      {{"K.BIN", "OTHER.BIN"}, "K.BIN", {"OTHER.BIN"}, {"K.BIN", "OTHER.BIN"}},
      {{"K.BIN", "--kernel", "A.BIN"}, "A.BIN", {"K.BIN"}, {"K.BIN"}},
      {{"--dump-image", "K.BIN"}, "", {}, {}},  // a value is no file argument
  };
  // Each case has at least one argument, which the args[0] labels rely on; a case with none would
  // need the guard used in the first test.
  for (const Case& c : cases) {
    ParsedCommandLine p = parse_command_line(c.args, test_file);
    EXPECT_EQ(p.verdict, OptionsVerdict::run) << c.args[0];
    EXPECT_EQ(p.options.kernel_file, c.kernel) << c.args[0];
    EXPECT_EQ(p.extra_kernels, c.extra) << c.args[0];
    EXPECT_EQ(p.switches, c.switches) << c.args[0];
  }
}

// --print-screen never takes the next argument as its value: in "--print-screen full" the second
// word is left over and the mode stays ips. --keys does take the next one, even a lone "-", which
// is an unknown option when it stands by itself.
TEST(HostOptions, ScriptingOptions) {
  struct Case {
    Args args;
    PrintScreen print;
    bool until_idle;
    std::string keys;
  } cases[] = {
      {{}, PrintScreen::none, false, ""},
      {{"--print-screen"}, PrintScreen::ips, false, ""},
      {{"--print-screen", "full"}, PrintScreen::ips, false, ""},  // "full" only after "="
      {{"--print-screen=full"}, PrintScreen::full, false, ""},
      {{"--until-idle", "--keys", "-"}, PrintScreen::none, true, "-"},
      {{"--keys=-", "--print-screen"}, PrintScreen::ips, false, "-"},
  };
  for (const Case& c : cases) {
    ParsedCommandLine p = parse_command_line(c.args, test_file);
    EXPECT_EQ(p.verdict, OptionsVerdict::run);
    EXPECT_EQ(p.options.print_screen, c.print);
    EXPECT_EQ(p.options.until_idle, c.until_idle);
    EXPECT_EQ(p.options.keys_file, c.keys);
  }
}

TEST(HostOptions, InputStart) {
  struct Case {
    Args args;
    // -1 means not given, because 0 is a valid address. Decimal, 0x and # forms give the same
    // number: 896 = 3 * 256 + 128 = 0x380. #3FF, or 1023, is the highest address accepted; #400 is
    // refused in the next test.
    int start;
  } cases[] = {
      {{}, -1}, {{"--input-start", "896"}, 0x380}, {{"--input-start=0x380"}, 0x380},
      {{"--input-start=#0380"}, 0x380}, {{"--input-start=0"}, 0}, {{"--input-start=#3FF"}, 0x3FF},
  };
  for (const Case& c : cases) {
    ParsedCommandLine p = parse_command_line(c.args, test_file);
    EXPECT_EQ(p.verdict, OptionsVerdict::run);
    EXPECT_EQ(p.options.input_start, c.start);
  }
}

TEST(HostOptions, BadValuesNameWhatWasWrong) {
  struct Case {
    Args args;
    // A fragment of the error, so that the full wording is spelled out once per option and the
    // other cases only check the quoted value.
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
      {{"--kernel"}, "--kernel needs a value"},
      {{"--kernel="}, "--kernel needs a file name"},
      {{"--setup"}, "--setup needs a value"},
      {{"--setup="}, "--setup needs a directory name"},
      {{"--print-screen=all"}, "--print-screen takes no value or \"full\", not \"all\""},
      {{"--until-idle=1"}, "--until-idle takes no value"},
      {{"-h=1"}, "-h takes no value"},
      {{"--input-start"}, "--input-start needs a value"},
      {{"--input-start=1024"}, "--input-start needs a SCREEN address from 0 to 1023 (896, 0x380 or #0380), not \"1024\""},
      {{"--input-start=#400"}, "not \"#400\""},
      {{"--input-start=-1"}, "not \"-1\""},
      {{"--input-start=#"}, "not \"#\""},
      {{"--input-start=0x"}, "not \"0x\""},
      {{"--input-start=38O"}, "not \"38O\""},
  };
  for (const Case& c : cases) {
    // A bad value overrides even a request for help: "--help --max-ticks x" is bad. Numbers must
    // be used up to the last character, so "5x" and "38O" (a letter O at the end) fail, as do the
    // bare prefixes "#" and "0x". 18446744073709551616 is one more than 64 bits hold and must be
    // refused, not wrapped to 0.
    ParsedCommandLine p = parse_command_line(c.args);
    EXPECT_EQ(p.verdict, OptionsVerdict::bad) << c.args[0];
    EXPECT_NE(p.error.find(c.message), std::string::npos) << p.error;
  }
}

TEST(HostOptions, TheMonitorsOptions) {
  ParsedCommandLine p =
      parse_command_line({"--monitor", "--break", "DUP", "--break=#0400", "--trace", "t.txt", "--trace-only=SQ"});
  EXPECT_EQ(p.verdict, OptionsVerdict::run) << p.error;
  EXPECT_TRUE(p.options.monitor);
  // --break may be repeated and keeps its order. The text is stored as typed, so names and
  // addresses stand side by side without being resolved here.
  EXPECT_EQ(p.options.breaks, (Args{"DUP", "#0400"}));
  EXPECT_EQ(p.options.trace_file, "t.txt");
  EXPECT_EQ(p.options.trace_only, "SQ");
  struct Case {
    Args args;
    std::string message;
  } cases[] = {
      {{"--break="}, "--break needs a word: a name or an address"},
      {{"--trace="}, "--trace needs a file name"},
      {{"--trace-only", "SQ"}, "--trace-only SQ needs --trace FILE, the file the lines go to"},
      {{"--monitor=1"}, "--monitor takes no value"},
  };
  for (const Case& c : cases) {
    // The --trace-only case has a well-formed value and fails only because --trace is absent; the
    // same option passes above, where a trace file is given.
    ParsedCommandLine bad = parse_command_line(c.args);
    EXPECT_EQ(bad.verdict, OptionsVerdict::bad) << c.args[0];
    EXPECT_NE(bad.error.find(c.message), std::string::npos) << bad.error;
  }
}

TEST(HostOptions, HelpListsEveryOption) {
  // The list is kept by hand, so a new option has to be added here to be covered. The text after a
  // name is part of the match: "-h" alone would also be found inside "--headless", while "-h," is
  // not.
  for (const char* name : {"--headless", "--max-ticks N", "--dump-image FILE", "--dump-video FILE", "--help", "--version",
                           "--setup DIR", "--kernel FILE", "--keys FILE", "--input-start ADDR", "--until-idle", "--print-screen", "-h,", "-V, -v,",
                           "-e TEXT", "--transcript FILE", "--keep-going", "--monitor", "--break WORD", "--trace FILE",
                           "--trace-only WORD"})
    EXPECT_NE(std::string(quillon_help_text).find(name), std::string::npos) << name;
}

}  // namespace
