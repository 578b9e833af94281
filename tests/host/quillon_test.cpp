// The built quillon on real files: QUILLON.CFG and small kernel images in a
// scratch directory, run headless with standard input from /dev/null.
#include <sys/wait.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>

#include "sanitizers.h"
#include "scratch.h"
#include "vm/core/codes.h"
#include "vm/core/image.h"

namespace {

const std::string quillon = IPS_BUILD_DIR "/vm/host/quillon";
const std::string credits =
    "IPS kernels: threaded-code systems in the IPS language.\n"
    "quillon: the IPS virtual machine for Linux; brandle: its IPS-X cross compiler.\n\n";

// "Runtime error NNN at SSSS:OOOO." and CR LF, for error number n.
bool is_report_line(const std::string& line, int n) {
  const std::string head = "Runtime error " + std::string(n < 100 ? "0" : "") + (n < 10 ? "0" : "") +
                           std::to_string(n) + " at ";
  if (line.size() != head.size() + 12 || line.compare(0, head.size(), head) != 0) return false;
  std::string where = line.substr(head.size());
  for (std::size_t i = 0; i < 9; ++i)
    if (i == 4 ? where[i] != ':' : !std::isxdigit(static_cast<unsigned char>(where[i])) || std::islower(where[i]))
      return false;
  return where.substr(9) == ".\r\n";
}

struct Result {
  int exit_code;
  std::string out, err;
};

// A kernel whose boot word stores the byte 'H' + 0x80 at SCREEN address 5
// over and over: 2bliteral, 2bliteral, store-byte, jump. Its screen holds
// "HELLO" and zeros; its words lie at 0x0800, above the system variables.
std::string tiny_kernel() {
  std::string k(0x0900, '\0');
  auto cell = [&k](std::size_t a, std::uint16_t v) {
    k[a] = static_cast<char>(v & 0xFF);
    k[a + 1] = static_cast<char>(v >> 8);
  };
  k.replace(0, 5, "HELLO");
  cell(0x0400, 0x0810);  // the boot cell
  cell(0x0800, 10);      // 2bliteral
  cell(0x0802, 8);       // store byte
  cell(0x0804, 12);      // jump
  cell(0x0810, 1);       // enter
  const std::uint16_t body[] = {0x0800, 'H' | 0x80, 0x0800, 5, 0x0802, 0x0804, 0x0812};
  for (std::size_t i = 0; i < std::size(body); ++i) cell(0x0812 + 2 * i, body[i]);
  return k;
}

// The Image after `ticks` ticks of tiny_kernel: the store done, enter's return
// address on the return stack, the two literals left below the stack top,
// and the clock's hundredths advanced by 2 per tick. The other clock,
// stopwatch and input fields are the tick services' own and are taken from
// the dump.
std::string image_after_run(int ticks, const std::string& dump) {
  std::string im = tiny_kernel();
  im.resize(0x10000, '\0');
  im[5] = static_cast<char>('H' | 0x80);
  im[0x0418] = static_cast<char>(2 * ticks);
  im.replace(0x0419, 0x0431 - 0x0419, dump.substr(0x0419, 0x0431 - 0x0419));
  im[0x04EE] = 0x02, im[0x04EF] = 0x04;  // ip after the boot cell
  im[0xFFF6] = static_cast<char>('H' | 0x80), im[0xFFF4] = 5;
  return im;
}

// The 80 x 25 screen with the frame drawn and SCREEN shown in it.
std::string framed_window(const std::string& image) {
  std::string v;
  for (int i = 0; i < 80 * 25; ++i) v += std::string{' ', '\x0F'};
  auto text_at = [&v](int x, int y, const std::string& t) {
    for (std::size_t i = 0; i < t.size(); ++i) {
      std::size_t cell = static_cast<std::size_t>((y - 1) * 80 + (x - 1)) + i;
      v[cell * 2] = t[i];
      v[cell * 2 + 1] = '\x1F';
    }
  };
  const std::string h(1, '\xC4');
  text_at(8, 4, "\xDA" + h + " Corwent K-4410 IPS Computer " + std::string(34, '\xC4') + "\xBF");
  for (int y = 5; y <= 20; ++y) text_at(8, y, "\xB3" + std::string(64, '\x14') + "\xB3");
  text_at(8, 21, "\xC0" + h + " quillon 1.0 build 26 " + std::string(41, '\xC4') + "\xD9");
  for (std::size_t a = 0; a < std::min<std::size_t>(image.size(), 0x400); ++a) {
    std::size_t cell = (4 + a / 64) * 80 + 8 + a % 64;
    auto b = static_cast<std::uint8_t>(image[a]);
    v[cell * 2] = static_cast<char>(b & 0x7F);
    v[cell * 2 + 1] = (b & 0x80) ? '\x71' : '\x1F';
  }
  return v;
}

class Quillon : public Scratch {
 protected:
  Result run(const std::string& args, const std::string& env = "", const std::string& input = "</dev/null") {
    const std::string cmd = "cd '" + dir.string() + "' && " + env + " '" + quillon + "' " + args + " " + input +
                            " >out.txt 2>err.txt";
    const int status = std::system(cmd.c_str());
    Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir / "out.txt"), read_file(dir / "err.txt")};
    fs::remove(dir / "out.txt");
    fs::remove(dir / "err.txt");
    return r;
  }
  void config(const std::string& text) { write_file(dir / "QUILLON.CFG", text); }

  // The run ended through a run-time error: credits first, then the report line.
  void expect_report(const Result& r, int number, const std::string& stderr_part) {
    EXPECT_EQ(r.exit_code, number);
    ASSERT_EQ(r.out.substr(0, credits.size()), credits) << r.out;
    EXPECT_TRUE(is_report_line(r.out.substr(credits.size()), number)) << r.out.substr(credits.size());
    EXPECT_NE(r.err.find(stderr_part), std::string::npos) << r.err;
  }
};

TEST_F(Quillon, RunsTheKernelAndDumpsImageAndWindow) {
  config("Desktop-Kernal-Bin = kernels\\tiny.bin ' upper-cased to KERNELS\\TINY.BIN\r\n");
  write_file(dir / "kernels/tiny.bin", tiny_kernel());
  Result r = run("/NOBIOS --headless --max-ticks 3 --dump-image img.bin --dump-video=video.bin");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, credits);
  EXPECT_EQ(r.err, "");
  std::string image = read_file(dir / "img.bin");
  ASSERT_EQ(image.size(), 0x10000u);
  EXPECT_TRUE(image == image_after_run(3, image));
  std::string video = read_file(dir / "video.bin");
  ASSERT_EQ(video.size(), 4000u);
  EXPECT_TRUE(video == framed_window(image));
  EXPECT_EQ(video.substr((4 * 80 + 13) * 2, 2), "H\x71");  // the stored byte, inverse
  for (const auto& e : fs::directory_iterator(dir))  // no temporary files left behind
    EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
}

// Loading a kernel in BIOS mode leaves a tick pending (the first byte access
// posts one). A kernel that only ever jumps to itself makes no byte access
// after that: the pending tick is serviced after its first step, once, and
// with --max-ticks 1 that ends the run.
TEST_F(Quillon, ATickPendingFromTheLoadIsServicedAfterTheFirstStep) {
  std::string k(0x0900, '\0');
  k[0x0400] = 0x00, k[0x0401] = 0x08;  // the boot cell: the word at 0x0800
  k[0x0402] = 0x00, k[0x0403] = 0x04;  // its inline cell: back to 0x0400
  k[0x0800] = 12;                      // jump
  config("DESKTOP-KERNAL-BIN=SELF.BIN\r\n");
  write_file(dir / "self.bin", k);
  Result r = run("--headless --max-ticks 1 --dump-image img.bin", "timeout 60");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string image = read_file(dir / "img.bin");
  ASSERT_EQ(image.size(), 0x10000u);
  EXPECT_EQ(image[CLK_CS], 2) << "one tick: the clock's hundredths went from 0 to 2";
}

TEST_F(Quillon, KernelChoiceFromFileAndSwitches) {
  config("DESKTOP-KERNAL-BIN=none.bin\r\nREMOTE-KERNAL-BIN=tiny.bin\r\nIPSX-KERNAL-BIN=missing.bin\r\n");
  write_file(dir / "tiny.bin", tiny_kernel());
  EXPECT_EQ(run("/nobios /X /remote --max-ticks=2").exit_code, 0);
  expect_report(run("/NOBIOS /REMOTE /X --max-ticks=2"), 2, "missing.bin: No such file or directory");
}

TEST_F(Quillon, DriveLetterMapsToADirectory) {
  config("DESKTOP-KERNAL-BIN=D:\\IPS\\TINY.BIN\r\n");
  write_file(dir / "dos-d/ips/tiny.bin", tiny_kernel());
  expect_report(run("/NOBIOS --max-ticks 2"), 3, "D:\\IPS\\TINY.BIN");
  Result r = run("/NOBIOS --max-ticks 2", "QUILLON_DRIVE_D='" + (dir / "dos-d").string() + "'");
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST_F(Quillon, ErrorPathsGiveTheReportLineAndExitCode) {
  struct Case {
    std::string cfg;  // empty: no QUILLON.CFG at all
    int number;
    std::string stderr_part;
  } cases[] = {
      {"", 103, "QUILLON.CFG could not be opened in " + dir.string() + ", so no kernel is configured: "
                "\"quillon --setup DIR\" makes DIR a working directory"},
      // The host's reason, and the name as the file spells it.
      {"DESKTOP-KERNAL-BIN=None.bin\r\n", 2, "cannot open the kernel file None.bin: No such file or directory\n"},
      {"DESKTOP-KERNAL-BIN=NoDir\\K.BIN\r\n", 3,
       "cannot open the kernel file NoDir\\K.BIN: No such file or directory\n"},
      {"DESKTOP-KERNAL-BIN=plain.txt/K.BIN\r\n", 3, "cannot open the kernel file plain.txt/K.BIN: Not a directory\n"},
      {"DESKTOP-KERNAL-BIN=Kernels\r\n", 5, "cannot open the kernel file Kernels: Is a directory\n"},
      {"REMOTE-KERNAL-BIN=K.BIN\r\n", 2, "no kernel file"},
  };
  fs::create_directory(dir / "kernels");
  write_file(dir / "plain.txt", "text");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cfg);
    fs::remove(dir / "QUILLON.CFG");
    if (!c.cfg.empty()) config(c.cfg);
    expect_report(run("/NOBIOS --max-ticks 2 --dump-image img.bin"), c.number, c.stderr_part);
    EXPECT_FALSE(fs::exists(dir / "img.bin"));  // no dump without a run
  }
}

TEST_F(Quillon, UnwritableDumpIsADiskWriteError) {
  config("DESKTOP-KERNAL-BIN=TINY.BIN\r\n");
  write_file(dir / "tiny.bin", tiny_kernel());
  write_file(dir / "video.bin", "old");
  expect_report(run("/NOBIOS --max-ticks 2 --dump-image nodir/img.bin --dump-video video.bin"), 101,
                "cannot write the image dump nodir/img.bin");
  EXPECT_EQ(read_file(dir / "video.bin").size(), 4000u);  // the other dump is still written
  fs::create_directory(dir / "taken");
  expect_report(run("/NOBIOS --max-ticks 2 --dump-video taken"), 101, "cannot write the video dump taken");
}

TEST_F(Quillon, BadOptionStopsBeforeAnythingStarts) {
  const char* cases[] = {"--max-ticks", "--max-ticks abc", "--max-ticks=0", "--dump-image=", "--headless=1"};
  for (const char* args : cases) {
    Result r = run(args);
    EXPECT_EQ(r.exit_code, 2) << args;
    EXPECT_EQ(r.out, "") << args;  // not even the credit lines: nothing started
    EXPECT_EQ(r.err.rfind("quillon: --", 0), 0u) << r.err;
  }
}

TEST_F(Quillon, HelpAndVersion) {
  for (const char* help : {"--help", "-h"}) {
    Result r = run(help);
    EXPECT_EQ(r.exit_code, 0) << help;
    EXPECT_NE(r.out.find("--dump-video FILE"), std::string::npos) << help;
  }
  for (const char* version : {"--version", "-V", "-v"}) {
    Result r = run(version);
    EXPECT_EQ(r.exit_code, 0) << version;
    EXPECT_EQ(r.out, "quillon 1.0 build 26\n") << version;
  }
}

// The IPS screen of tiny_kernel after a run: "HELLO" and the stored "H"
// (without its inverse bit), fifteen empty rows.
const std::string tiny_screen = "HELLOH\n" + std::string(15, '\n');

TEST_F(Quillon, KernelNamedOnTheCommandLine) {
  write_file(dir / "k" / "tiny.bin", tiny_kernel());
  struct Case {
    const char* cfg;  // nullptr: no QUILLON.CFG
    const char* args;
  };
  const Case cases[] = {
      {nullptr, "--kernel k/tiny.bin"},
      {nullptr, "--kernel=k/tiny.bin"},
      {nullptr, "k/tiny.bin"},
      {nullptr, "/NOBIOS k/tiny.bin"},
      {"DESKTOP-KERNAL-BIN=MISSING.BIN\r\n", "--kernel k/tiny.bin"},
      {"DESKTOP-KERNAL-BIN=MISSING.BIN\r\n", "k/tiny.bin"},
      {"DEFAULT-KERNAL=2\r\n", "/REMOTE k/tiny.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    fs::remove(dir / "QUILLON.CFG");
    if (c.cfg) config(c.cfg);
    Result r = run(std::string(c.args) + " --max-ticks 3 --print-screen");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, credits + tiny_screen);
    EXPECT_EQ(r.err, "");
  }
}

// With --kernel, QUILLON.CFG still gives every other setting: here the
// clock in the bottom line of the window.
TEST_F(Quillon, KernelOptionKeepsTheOtherSettings) {
  write_file(dir / "tiny.bin", tiny_kernel());
  Result plain = run("--kernel tiny.bin --max-ticks 3 --print-screen=full");
  config("SHOWCLOCK=TRUE\r\nDESKTOP-KERNAL-BIN=OTHER.BIN\r\n");
  Result clock = run("--kernel tiny.bin --max-ticks 3 --print-screen=full");
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  ASSERT_EQ(clock.exit_code, 0) << clock.err;
  const std::string bottom = "\xE2\x94\x94\xE2\x94\x80 quillon 1.0 build 26 ";
  EXPECT_NE(plain.out.find(bottom + "\xE2\x94\x80\xE2\x94\x80"), std::string::npos) << plain.out;
  EXPECT_NE(clock.out.find(" 0 00:00:00.0"), std::string::npos) << clock.out;
}

TEST_F(Quillon, KernelOptionNamesWhatCannotBeOpened) {
  fs::create_directory(dir / "adir");
  struct Case {
    const char* args;
    int number;
    const char* err;
  };
  const Case cases[] = {
      {"--kernel nope.bin", 2, "quillon: cannot open the kernel file nope.bin: No such file or directory\n"},
      {"--kernel adir", 5, "quillon: cannot open the kernel file adir: Is a directory\n"},
      {"--kernel nodir/K.BIN", 2, "quillon: cannot open the kernel file nodir/K.BIN: No such file or directory\n"},
  };
  for (const Case& c : cases) expect_report(run(std::string(c.args) + " --max-ticks 2"), c.number, c.err);
}

TEST_F(Quillon, PrintScreen) {
  write_file(dir / "tiny.bin", tiny_kernel());
  Result ips = run("--kernel tiny.bin --max-ticks 3 --print-screen");
  EXPECT_EQ(ips.out, credits + tiny_screen);
  Result full = run("--kernel tiny.bin --max-ticks 3 --print-screen=full");
  ASSERT_EQ(full.out.rfind(credits, 0), 0u);
  std::vector<std::string> rows;
  std::string text = full.out.substr(credits.size());
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    rows.push_back(text.substr(start, end - start));
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[0], "");
  EXPECT_EQ(rows[3].rfind("       \xE2\x94\x8C\xE2\x94\x80 Corwent K-4410 IPS Computer \xE2\x94\x80", 0), 0u) << rows[3];
  // The IPS screen's zero bytes show as blanks, and the control code 0x14 of
  // the framed window as its glyph.
  EXPECT_EQ(rows[4], "       \xE2\x94\x82HELLOH" + std::string(58, ' ') + "\xE2\x94\x82");
  Result bad = run("--kernel tiny.bin --print-screen=ips");
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_NE(bad.err.find("--print-screen takes no value or \"full\""), std::string::npos) << bad.err;
}

TEST_F(Quillon, WarningsAboutTheCommandLine) {
  write_file(dir / "tiny.bin", tiny_kernel());
  write_file(dir / "other.bin", tiny_kernel());
  const std::string piped = "quillon: standard input is not a terminal, so the keyboard is not read";
  struct Case {
    const char* args;
    const char* input;
    std::vector<std::string> warnings;  // each a part of standard error, in order
  };
  const Case cases[] = {
      {"tiny.bin /nobios /X", "</dev/null", {}},
      {"tiny.bin junk /FOO", "</dev/null",
       {"quillon: unknown DOS switch /FOO, ignored as DOS ignores it",
        "quillon: ignoring junk, which is no DOS switch or option of quillon and names no file"}},
      {"tiny.bin other.bin", "</dev/null", {"quillon: ignoring other.bin: the kernel file is tiny.bin\n"}},
      {"--kernel other.bin tiny.bin", "</dev/null", {"quillon: ignoring tiny.bin: the kernel file is other.bin\n"}},
      {"tiny.bin", "<tiny.bin", {piped}},
      {"tiny.bin", "</dev/null | cat", {}},
      {"tiny.bin --print-screen", "<tiny.bin", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Result r = run(std::string(c.args) + " --max-ticks 2", "", c.input);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::size_t at = 0;
    for (const std::string& w : c.warnings) {
      at = r.err.find(w, at);
      EXPECT_NE(at, std::string::npos) << w << "\n" << r.err;
    }
    if (c.warnings.empty()) {
      EXPECT_EQ(r.err, "");
    }
  }
  // Text piped in is a program to run, no keyboard left unread.
  Result r = run("tiny.bin --max-ticks 2", "echo hi |", "");
  EXPECT_EQ(r.err.find(piped), std::string::npos) << r.err;
}

// Waits for input in an idle loop: the idle hint, a read of INPUT_READY
// (which lets the tick timer see time pass), drop, jump back.
std::string idle_kernel() {
  std::string k(0x0520, '\0');
  auto cell = [&k](std::size_t a, std::uint16_t v) {
    k[a] = static_cast<char>(v & 0xFF);
    k[a + 1] = static_cast<char>(v >> 8);
  };
  const std::uint16_t cells[] = {0x500, 0x504, 0x042E, 0x506, 0x508, 0x502, 0x0400};
  for (std::size_t i = 0; i < std::size(cells); ++i) cell(0x400 + 2 * i, cells[i]);
  cell(0x500, 65);  // the idle hint
  cell(0x502, 12);  // jump
  cell(0x504, 10);  // 2bliteral
  cell(0x506, 6);   // fetch byte
  cell(0x508, 13);  // drop
  cell(0x042F, 0x03FF);  // INPUT_END: nothing submitted
  return k;
}

TEST_F(Quillon, UntilIdleAndItsBound) {
  write_file(dir / "idle.bin", idle_kernel());
  write_file(dir / "busy.bin", tiny_kernel());  // never runs the idle hint
  write_file(dir / "keys.txt", "abc");
  write_file(dir / "line.txt", "abc\n");
  const std::string bound = "quillon: the kernel was not idle by tick 40 (--max-ticks), so the run ended there\n";
  struct Case {
    const char* args;
    int exit_code;
    std::string err;
  };
  const Case cases[] = {
      {"idle.bin --until-idle --max-ticks 40", 0, ""},
      {"idle.bin --until-idle", 0, ""},
      {"idle.bin --until-idle --keys keys.txt --max-ticks 40", 0, ""},
      {"idle.bin --until-idle --keys line.txt --max-ticks 40", 124, bound},  // a line it never takes
      {"busy.bin --until-idle --max-ticks 40", 124, bound},
      {"busy.bin --max-ticks 40", 0, ""},
  };
  for (const Case& c : cases) {
    Result r = run(c.args, "timeout -s TERM 60");
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args << "\n" << r.err;
    EXPECT_EQ(r.out, credits) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
}

// A source named as the kernel gets a word about it; the run then goes on
// as with any kernel (this one is ended by SIGTERM, as by Ctrl-C).
TEST_F(Quillon, SourceGivenAsAKernel) {
  write_file(dir / "DEMO.IPS", "( a small program )\n: SQ DUP * ;\n");
  Result r = run("--kernel DEMO.IPS --max-ticks 20", "timeout -s TERM 3");
  EXPECT_EQ(r.err.rfind("quillon: DEMO.IPS looks like IPS-X source, not a kernel image: compile it with brandle"
                        " first (brandle FILE.IPS writes FILE.BIN beside it)\n",
                        0),
            0u)
      << r.err;
  write_file(dir / "tiny.bin", tiny_kernel());
  EXPECT_EQ(run("tiny.bin --max-ticks 2").err, "");
}

// The kernel load stays as it is; a kernel file that is empty or longer than
// the Image gets one warning line before the start, with its name and size.
TEST_F(Quillon, KernelFilesOfAnUnusualSizeAreNamed) {
  std::string full = tiny_kernel();
  full.resize(0x10000, '\0');
  const struct {
    const char* what;
    std::string kernel;
    std::string runner;  // an empty kernel never ticks: a signal ends it
    int code;
    std::string warning;
  } cases[] = {
      {"empty", "", "timeout --preserve-status -s TERM 1", 143,
       "quillon: warning: the kernel file kernels\\tiny.bin is empty (0 bytes): the Image stays all zeros, which runs "
       "no-operations that touch no byte, so no tick ever comes and only Ctrl-C or a signal ends quillon\n"},
      {"exactly 65536 bytes", full, "", 0, ""},
      {"longer", full + tiny_kernel(), "", 0,
       "quillon: warning: the kernel file kernels\\tiny.bin is 67840 bytes, longer than the 65536 of the Image: the "
       "bytes after the first 65536 are loaded again from address 0, over the first ones\n"},
  };
  for (const auto& c : cases) {
    if (under_thread_sanitizer && !c.runner.empty()) continue;  // a spinning kernel runs no handler there
    config("DESKTOP-KERNAL-BIN = kernels\\tiny.bin\r\n");
    write_file(dir / "kernels/tiny.bin", c.kernel);
    Result r = run("/NOBIOS --headless --max-ticks 3", c.runner);
    EXPECT_EQ(r.exit_code, c.code) << c.what << "\n" << r.err;
    EXPECT_EQ(r.err, c.warning) << c.what;
    EXPECT_NE(r.out.find("IPS kernels"), std::string::npos) << c.what << ": the shutdown ran";
  }
}

}  // namespace
