// IPS programs run from a shell script, as in CI: the input piped in as a
// key script, --until-idle to end the run, --print-screen to read it.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path run_dir = IPS_BUILD_DIR "/run";
const std::string quillon = IPS_BUILD_DIR "/vm/host/quillon";
const std::string credits =
    "IPS kernels: threaded-code systems in the IPS language.\n"
    "quillon: the IPS virtual machine for Linux, with brandle, its IPS-X cross compiler.\n\n";

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

struct Ran {
  int exit_code;
  std::string out, err;
};

// Runs a shell pipeline in the build's run directory; QUILLON stands for
// the program.
Ran pipeline(std::string command) {
  for (std::size_t at; (at = command.find("QUILLON")) != std::string::npos;)
    command.replace(at, 7, "'" + quillon + "'");
  char tmpl[] = "/tmp/quillon-script-XXXXXX";
  const fs::path out = mkdtemp(tmpl);
  const std::string cmd = "cd '" + run_dir.string() + "' && { " + command + "; } >'" + (out / "out").string() +
                          "' 2>'" + (out / "err").string() + "'";
  const int status = std::system(cmd.c_str());
  Ran r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out / "out"), read_file(out / "err")};
  fs::remove_all(out);
  return r;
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

}  // namespace
