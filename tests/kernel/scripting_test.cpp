// IPS programs run from a shell script, as in CI: the input piped in as a
// key script, --until-idle to end the run, --print-screen to read it; and
// script mode, with program files, -e lines and piped programs, their
// output on standard output and their errors on standard error.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>
#include "support/files.h"

namespace fs = std::filesystem;

namespace {

const fs::path run_dir = IPS_BUILD_DIR "/run";
const std::string quillon = IPS_BUILD_DIR "/vm/host/quillon";
const std::string credits =
    "IPS kernels: threaded-code systems in the IPS language.\n"
    "quillon: the IPS virtual machine for Linux; brandle: its IPS-X cross compiler.\n\n";

using support::read_file;

struct Ran {
  int exit_code;
  std::string out, err;
};

// Runs a shell pipeline in the build's run directory; QUILLON stands for
// the program.
Ran pipeline(std::string command) {
  for (std::size_t at; (at = command.find("QUILLON")) != std::string::npos;)
    command.replace(at, 7, "'" + quillon + "'");
  const support::TempDir scratch("quillon-script");
  const fs::path& out = scratch.path;
  const std::string cmd = "cd '" + run_dir.string() + "' && { " + command + "; } >'" + (out / "out").string() +
                          "' 2>'" + (out / "err").string() + "'";
  const int status = std::system(cmd.c_str());
  return Ran{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out / "out"), read_file(out / "err")};
}

// The 16 rows after the credit lines.
std::vector<std::string> screen_rows(const Ran& r) {
  std::vector<std::string> rows;
  if (r.out.rfind(credits, 0) != 0) return rows;
  std::string text = r.out.substr(credits.size());
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    rows.push_back(text.substr(start, end - start));
  return rows;
}

TEST(Scripting, PipedInputUntilIdleAndTheScreen) {
  struct Case {
    const char* command;
    int exit_code;
    int row;               // of the IPS screen
    const char* expected;  // that row, without trailing blanks
  };
  const Case cases[] = {
      {"echo '3 4 + .' | QUILLON --keys - --until-idle --max-ticks 3000 --print-screen", 0, 1, "7"},
      {"printf ': SQ DUP * ;\\n12 SQ .\\n' | QUILLON --keys - --until-idle --max-ticks 3000 --print-screen", 0, 1,
       "144"},
      {"echo 'S\" SIEVE.IPS \" INCLUDE' | QUILLON --keys - --until-idle --max-ticks 3000 --print-screen", 0, 1,
       "primes below 8192: 1028 largest: 8191"},
      {"echo ': ENDLESS ANFANG 0 ENDE? ; ENDLESS' | QUILLON --keys - --until-idle --max-ticks 200 --print-screen", 124,
       0, "IPS desktop kernel 1.0 for quillon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Ran r = pipeline(c.command);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    std::vector<std::string> rows = screen_rows(r);
    ASSERT_EQ(rows.size(), 16u) << r.out;
    EXPECT_EQ(rows[static_cast<std::size_t>(c.row)], c.expected) << r.out;
    if (c.exit_code == 124)
      EXPECT_EQ(r.err, "quillon: the kernel was not idle by tick 200 (--max-ticks), so the run ended there\n");
    else
      EXPECT_EQ(r.err, "");
  }
}

// --max-ticks alone ends a run with exit code 0, busy or not; --until-idle
// alone ends it once the kernel has booted and waits.
TEST(Scripting, BoundsAlone) {
  Ran busy = pipeline("echo ': ENDLESS ANFANG 0 ENDE? ; ENDLESS' | QUILLON --keys - --max-ticks 200");
  EXPECT_EQ(busy.exit_code, 0) << busy.err;
  Ran idle = pipeline("QUILLON --until-idle </dev/null");
  EXPECT_EQ(idle.exit_code, 0) << idle.err;
  EXPECT_EQ(idle.out, credits);
}

// A scratch directory with the desktop kernel, its QUILLON.CFG and the
// examples; QUILLON in a command stands for the program.
struct ScriptDir {
  support::TempDir scratch{"quillon-scripts"};
  fs::path dir = scratch.path;
  ScriptDir() {
    fs::copy_file(run_dir / "DESKTOP.BIN", dir / "DESKTOP.BIN");
    fs::copy_file(fs::path(IPS_SOURCE_DIR) / "examples" / "sieve.ips", dir / "sieve.ips");
    write("QUILLON.CFG", "DESKTOP-KERNAL-BIN=DESKTOP.BIN\r\n");
  }
  void write(const std::string& name, const std::string& text) const {
    fs::create_directories((dir / name).parent_path());
    std::ofstream(dir / name, std::ios::binary) << text;
  }
  Ran run(std::string command) const {
    for (std::size_t at; (at = command.find("QUILLON")) != std::string::npos;)
      command.replace(at, 7, "'" + quillon + "'");
    const std::string cmd = "cd '" + dir.string() + "' && { " + command + "; } >'" + (dir / "out.log").string() +
                            "' 2>'" + (dir / "err.log").string() + "'";
    const int status = std::system(cmd.c_str());
    Ran r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir / "out.log"), read_file(dir / "err.log")};
    fs::remove(dir / "out.log");
    fs::remove(dir / "err.log");
    return r;
  }
};

std::string counted(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += std::to_string(i) + " \n";
  return s;
}

// What a script prints and reports, and how it ends. Standard input is
// /dev/null unless the command pipes into quillon.
TEST(ScriptMode, OutputErrorsAndExitCodes) {
  struct Case {
    const char* what;
    const char* command;
    std::string out, err;
    int exit_code;
  };
  const Case cases[] = {
      {"forty lines, all of them however far the rows scrolled", "QUILLON forty.ips </dev/null", counted(1, 40), "", 0},
      {"-e lines and files in order", "QUILLON -e '1 . CR' two.ips -e '3 . CR' </dev/null", counted(1, 3), "", 0},
      {"the last line ends with the run", "QUILLON -e '5 .' </dev/null", "5 \n", "", 0},
      {"a piped program", "printf ': SQ DUP * ;\\n12 SQ . CR\\n' | QUILLON", "144 \n", "", 0},
      {"a line that the program reads itself", "QUILLON -e '100 FELD B B 40 ACCEPT . CR B 5 TYPE CR' -e hello </dev/null",
       "5 \nhello\n", "", 0},
      {"an error in a file stops the script", "QUILLON bad.ips -e '9 . CR' </dev/null", "1 \n",
       "bad.ips:2: unknown word\n", 1},
      {"an error in -e", "QUILLON -e '1 . CR' -e FOO -e '2 . CR' </dev/null", "1 \n", "-e:2: unknown word\n", 1},
      {"an error in piped input", "printf '1 . CR\\n\\nFOO\\n2 . CR\\n' | QUILLON", "1 \n", "stdin:3: unknown word\n",
       1},
      {"--keep-going runs the rest, the failed file not", "QUILLON --keep-going -e FOO -e '2 . CR' bad.ips -e '3 . CR' </dev/null", "2 \n1 \n3 \n",
       "-e:1: unknown word\nbad.ips:2: unknown word\n", 1},
      {"an error in a file that a program includes", "QUILLON main.ips </dev/null", "1 \n", "LIB.IPS:2: unknown word\n",
       1},
      {"an abandoned definition", "QUILLON -e ': X FOO ;' </dev/null", "",
       "-e:1: unknown word - definition abandoned\n", 1},
      {"a path with spaces", "QUILLON 'sub dir/p q.ips' </dev/null", "42 \n", "", 0},
      {"an absolute path", "QUILLON \"$PWD/sub dir/p q.ips\" </dev/null", "42 \n", "", 0},
      {"a path outside the drive's directory", "cd 'sub dir' && QUILLON ../two.ips </dev/null", "", "", -1},
      {"a kernel image and a program", "QUILLON DESKTOP.BIN two.ips </dev/null", "2 \n", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptDir d;
    d.write("forty.ips", ": L 1 40 JE I . CR NUN ;\nL\n");
    d.write("two.ips", "2 . CR\n");
    d.write("bad.ips", "1 . CR\nFOO\n2 . CR\n");
    d.write("main.ips", "S\" LIB.IPS \" INCLUDE\n7 . CR\n");
    d.write("LIB.IPS", "1 . CR\r\nBAR\r\n3 . CR\r\n");
    d.write("sub dir/p q.ips", "42 . CR\n");
    if (c.exit_code < 0) {
      // No QUILLON.CFG there: the desktop kernel of this build runs it.
      Ran r = d.run(c.command);
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.out, "2 \n");
      continue;
    }
    Ran r = d.run(c.command);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exit_code, c.exit_code);
  }
}

// --print-screen keeps standard output as it was; the transcript then goes
// to its file alone.
TEST(ScriptMode, PrintScreenAndTheTranscriptFile) {
  ScriptDir d;
  d.write("forty.ips", ": L 1 40 JE I . CR NUN ;\nL\n");
  Ran r = d.run("QUILLON forty.ips --print-screen --transcript t.txt </dev/null");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> rows = screen_rows(r);
  ASSERT_EQ(rows.size(), 16u) << r.out;
  EXPECT_EQ(rows[4], "40") << r.out;
  EXPECT_EQ(read_file(d.dir / "t.txt"), counted(1, 40));
  // Without script mode the transcript holds the output of the typed lines.
  r = d.run("echo '3 4 + . CR' | QUILLON --keys - --until-idle --transcript t.txt");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, credits);
  EXPECT_EQ(read_file(d.dir / "t.txt"), "7 \n");
}

TEST(ScriptMode, AKernelSourceIsNamedForWhatItIs) {
  ScriptDir d;
  fs::copy_file(run_dir / "DESKTOP.IPS", d.dir / "DESKTOP.IPS");
  Ran r = d.run("QUILLON DESKTOP.IPS </dev/null");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("DESKTOP.IPS:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(DESKTOP.IPS is a kernel source for brandle, no program: \"brandle DESKTOP.IPS\" compiles it"),
            std::string::npos)
      << r.err;
}

// A typing error on the command line stops the start before anything runs.
TEST(ScriptMode, BadArgumentsStopTheStart) {
  struct Case {
    const char* args;
    const char* err;
  } cases[] = {
      {"--bogus", "quillon: unknown option --bogus\nTry \"quillon --help\".\n"},
      {"two.ips -x", "quillon: unknown option -x\nTry \"quillon --help\".\n"},
      {"prog.ips", "quillon: no such file: prog.ips\nTry \"quillon --help\".\n"},
      {"kernels/DESK.BIN", "quillon: no such file: kernels/DESK.BIN\nTry \"quillon --help\".\n"},
      {"-e \"$(head -c 600 /dev/zero | tr '\\0' 1)\"",
       "quillon: -e:1: the line is 600 characters long, more than the 511 that the input area takes\n"},
      {"-e '1 \xE2\x82\xAC .'", "quillon: -e:1: the character \xE2\x82\xAC (U+20AC) is not in code page 437\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ScriptDir d;
    d.write("two.ips", "2 . CR\n");
    Ran r = d.run(std::string("QUILLON ") + c.args + " </dev/null");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // An unknown DOS switch is only a warning, as DOS ignored it.
  ScriptDir d;
  Ran r = d.run("QUILLON /FOO -e '1 . CR' </dev/null");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "1 \n");
  EXPECT_NE(r.err.find("quillon: unknown DOS switch /FOO"), std::string::npos) << r.err;
}

// The examples of the README's Scripts section, run as written: each "$ "
// line in a shell of its own in a working directory, its standard output
// and standard error together against the lines below it (trailing blanks
// aside, which the page does not show).
TEST(ScriptMode, TheReadmeExamplesHold) {
  std::ifstream readme(fs::path(IPS_SOURCE_DIR) / "README.md");
  std::vector<std::pair<std::string, std::vector<std::string>>> examples;
  bool in_section = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.rfind("## ", 0) == 0) in_section = line == "## Scripts";
    if (!in_section || line.rfind("    ", 0) != 0) continue;
    if (line.rfind("    $ ", 0) == 0) examples.push_back({line.substr(6), {}});
    else if (!examples.empty()) examples.back().second.push_back(line.substr(4));
  }
  ASSERT_GE(examples.size(), 5u);
  ScriptDir d;
  fs::copy_file(d.dir / "sieve.ips", d.dir / "SIEVE.IPS");
  for (const auto& [command, expected] : examples) {
    SCOPED_TRACE(command);
    std::string cmd = command;
    for (std::size_t at = 0; (at = cmd.find("quillon ", at)) != std::string::npos; at += 8) cmd.replace(at, 8, "QUILLON ");
    Ran r = d.run("{ " + cmd + "; } 2>&1 </dev/null");
    std::vector<std::string> got;
    std::istringstream out(r.out);
    for (std::string line; std::getline(out, line);) got.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
    EXPECT_EQ(got, expected);
  }
}

}  // namespace
