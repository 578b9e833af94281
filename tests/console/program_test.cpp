// The built quillon, headless: key scripts, Ctrl-C and the start-up errors.
#include <gtest/gtest.h>

#include "program.h"

namespace {

using namespace console_test;

// The dump holds two bytes for each of the 80 cells in a row, the character first, so row 13
// starts at byte 12 * 80 * 2 = 1920 and the odd bytes are skipped. Nothing here checks the range:
// the caller tests the size of the dump first.
std::string video_row(const std::string& video, int row) {  // 1-based, characters only
  std::string s;
  for (int x = 0; x < 80; ++x) s += video[static_cast<std::size_t>(((row - 1) * 80 + x) * 2)];
  return s;
}

TEST(Program, KeyScriptTypesHeadless) {
  Workdir w(idle_kernel());
  // Typing inserts. From hello the cursor goes back two to the second l, Backspace leaves helo, X
  // makes heXlo, Home and Del leave eXlo, and the last key goes in front: >eXlo.
  w.write("keys.txt", "hello{Left}{Left}{Bksp}X{Home}{Del}{wait:3}>");
  ShellRun r = shell(w.dir, quillon_path() + " --headless --keys keys.txt --max-ticks 20 --dump-video video.bin");
  ASSERT_EQ(r.status, 0) << r.output;
  std::string video = w.read("video.bin");
  ASSERT_EQ(video.size(), 4000u);
  // A row of SCREEN is 64 characters, centred in the 80 columns, hence the 8 columns skipped; 59
  // blanks fill it up after the five characters.
  EXPECT_EQ(video_row(video, 13).substr(8, 64), ">eXlo" + std::string(59, ' '))
      << "row 8 of SCREEN: Left, Backspace, Home, Del, then > after the pause";
}

// This kernel runs the idle hint but never reads its input: what follows an
// Enter waits for it.
TEST(Program, KeysAfterAnEnterWaitForTheKernelToTakeTheLine) {
  Workdir w(idle_kernel());
  w.write("keys.txt", "ab\ncd");
  ShellRun r = shell(w.dir, quillon_path() + " --headless --keys keys.txt --max-ticks 40 --dump-image image.bin");
  ASSERT_EQ(r.status, 0) << r.output;
  std::string image = w.read("image.bin");
  ASSERT_EQ(image.size(), 65536u);
  // The blank at 0x202 is plain: the cursor mark shows only while nothing is submitted.
  EXPECT_EQ(image.substr(0x200, 4), "ab  ") << "cd is still waiting";
  const auto byte = [&image](std::size_t a) { return static_cast<unsigned char>(image[a]); };
  // The word lies low byte first at an odd address and holds the address of the last submitted
  // character: ab fills 0x200 and 0x201.
  EXPECT_EQ(byte(0x42F) | byte(0x430) << 8, 0x201) << "INPUT_END: the line ab is submitted";
}

// A kernel from before the hints gets its keys as the PC gave them: the
// editor scripts of that time hold with their tick budgets.
TEST(Program, AKernelWithoutAnyHintGetsItsKeysUnpaced) {
  struct Case {
    const char* what;
    std::string keys;
    int ticks;
    std::string row;  // the start of the input area
  } cases[] = {
      {"lines typed ahead", "hello\nworld", 20, "helloworld"},
      {"editing around an Enter", "hello{Left}{Left}{Bksp}X\nline two{Home}{Del}{wait:3}>", 20, ">eXline twolo"},
  };
  // This kernel never sets the cursor back, so text after an Enter goes on where the cursor stood.
  // In the second case that is position 3 of heXlo: line two goes in there and gives heXline
  // twolo, then Home, Del and > make it >eXline twolo.
  for (const Case& c : cases) {
    for (const char* mode : {"", " /NOBIOS"}) {
      Workdir w(polling_kernel());
      w.write("keys.txt", c.keys);
      ShellRun r = shell(w.dir, quillon_path() + mode + " --headless --keys keys.txt --max-ticks " +
                                    std::to_string(c.ticks) + " --dump-image image.bin");
      ASSERT_EQ(r.status, 0) << r.output;
      std::string image = w.read("image.bin");
      ASSERT_EQ(image.size(), 65536u);
      std::string row = image.substr(0x200, c.row.size());
      // Bit 7 is the cursor mark; without it the comparison does not depend on where the cursor
      // stands.
      for (char& ch : row) ch = static_cast<char>(ch & 0x7F);
      EXPECT_EQ(row, c.row) << c.what << mode;
    }
  }
}

TEST(Program, KeyScriptAltXEnds) {
  Workdir w(idle_kernel());
  w.write("keys.txt", "ab{Alt-X}cd");
  ShellRun r = shell(w.dir, quillon_path() + " --headless --keys keys.txt --max-ticks 500 --dump-image image.bin");
  ASSERT_EQ(r.status, 0) << r.output;
  std::string image = w.read("image.bin");
  ASSERT_EQ(image.size(), 65536u);
  // Had the run gone on after Alt-X, c would stand at 0x202 instead of the marked blank.
  EXPECT_EQ(image.substr(0x200, 3), std::string("ab") + char(' ' | 0x80)) << "cd stayed in the buffer";
  EXPECT_NE(r.output.find("IPS kernels"), std::string::npos) << "the credit lines";
}

TEST(Program, KeyScriptFaultsStopTheStart) {
  struct Case {
    const char* script;
    const char* message;
  } cases[] = {
      {"ok{Nope}", "quillon: key script keys.txt, line 1: unknown key {Nope}\n"},
      {"\xE2\x82\xAC", "quillon: key script keys.txt, line 1: the character \xE2\x82\xAC (U+20AC) is not in code page 437\n"},
  };
  for (const Case& c : cases) {
    Workdir w(idle_kernel());
    w.write("keys.txt", c.script);
    ShellRun r = shell(w.dir, quillon_path() + " --headless --keys keys.txt --max-ticks 5");
    EXPECT_EQ(r.status, 2);
    // Standard error is merged into the output, so equality also shows that nothing else was
    // printed, neither a window nor the credit lines.
    EXPECT_EQ(r.output, c.message);
  }
  Workdir w(idle_kernel());
  ShellRun r = shell(w.dir, quillon_path() + " --headless --keys missing.txt");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output, "quillon: cannot read the key script missing.txt: No such file or directory\n");
  r = shell(w.dir, quillon_path() + " --keys");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("--keys needs a value"), std::string::npos) << r.output;
}

// A key script is read whole before the start: one that is no file, or
// that never ends, is refused with exit code 2 before anything starts.
TEST(Program, KeyScriptsThatAreNoFilesOrTooLongAreRefused) {
  struct Case {
    const char* what;
    std::string keys;    // the --keys value
    std::string before;  // shell commands that make it
    std::string message;
  } cases[] = {
      {"a directory", "dir", "mkdir dir;", "quillon: the key script dir is a directory, not a file of keys\n"},
      {"a device", "/dev/zero", "", "quillon: the key script /dev/zero is a device, not a file of keys\n"},
      {"a file over 4 MiB", "big.txt", "head -c 4194305 /dev/zero | tr '\\0' a > big.txt;",
       "quillon: the key script big.txt is longer than 4 MiB, the most that quillon reads\n"},
      {"a FIFO that never ends", "fifo", "mkfifo fifo; (yes > fifo &) >/dev/null 2>&1;",
       "quillon: the key script fifo is longer than 4 MiB, the most that quillon reads\n"},
  };
  // 4194305 bytes is one more than 4 MiB, and tr makes them typable letters, so that only the
  // length can be at fault. The writer of the FIFO runs in the background because opening it
  // blocks until quillon reads; its output goes to /dev/null, or it would hold the pipe that
  // shell() reads to its end.
  for (const Case& c : cases) {
    Workdir w(idle_kernel());
    ShellRun r = shell(w.dir, c.before + " " + quillon_path() + " --headless --keys " + c.keys + " --max-ticks 5");
    EXPECT_EQ(r.status, 2) << c.what;
    EXPECT_EQ(r.output, c.message) << c.what;
  }
}

TEST(Program, CtrlCEndsInOrderWithExitCode255) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> kernel;
    const char* signal;
    int code;
  } cases[] = {
      {"idling kernel", idle_kernel(), "INT", 255},
      {"kernel that never ticks", spin_kernel(), "INT", 255},
      {"SIGTERM", idle_kernel(), "TERM", 143},
      {"SIGHUP, never ticking", spin_kernel(), "HUP", 129},
  };
  for (const Case& c : cases) {
    if (under_thread_sanitizer && c.kernel == spin_kernel()) continue;
    Workdir w(c.kernel);
    // A shell without job control starts background commands with SIGINT ignored, so the INT cases
    // also need quillon to take a signal it inherited as ignored. The shell ends with the status
    // of echo, so the code is passed on as text.
    ShellRun r = shell(w.dir, quillon_path() + " --headless & pid=$!; sleep 0.5; kill -" + c.signal +
                             " $pid; wait $pid; echo EXIT=$?");
    // The code alone would not do: the shell also reports 128 + 15 = 143 or 128 + 1 = 129 for a
    // process that the signal simply killed. The credit lines tell the two apart.
    EXPECT_NE(r.output.find("IPS kernels"), std::string::npos) << c.what << ": the shutdown ran\n" << r.output;
    EXPECT_NE(r.output.find("EXIT=" + std::to_string(c.code)), std::string::npos) << c.what << "\n" << r.output;
  }
}

TEST(Program, HelpNamesTheKeysOption) {
  Workdir w(idle_kernel());
  ShellRun r = shell(w.dir, quillon_path() + " --help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("--keys FILE"), std::string::npos);
}

}  // namespace
