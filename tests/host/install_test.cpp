// The CMake install of this build into scratch prefixes, with DESTDIR and
// without, then quillon --setup of a new directory and the desktop kernel
// run there, as a user would.
#include <sys/wait.h>

#include <cstdlib>
#include <vector>

#include "scratch.h"

namespace {

struct Ran {
  int exit_code;
  std::string out, err;
};

class Install : public Scratch {
 protected:
  Ran sh(const std::string& command, const fs::path& cwd) {
    const std::string cmd = "cd '" + cwd.string() + "' && " + command + " >'" + (dir / "out.txt").string() + "' 2>'" +
                            (dir / "err.txt").string() + "'";
    const int status = std::system(cmd.c_str());
    Ran r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir / "out.txt"), read_file(dir / "err.txt")};
    fs::remove(dir / "out.txt");
    fs::remove(dir / "err.txt");
    return r;
  }
  Ran install(const std::string& env, const std::string& prefix_option) {
    return sh(env + " cmake --install '" IPS_BUILD_DIR "' " + prefix_option, dir);
  }
};

std::string kernel_line(const std::string& cfg) {
  const std::size_t at = cfg.find("DESKTOP-KERNAL-BIN = ");
  if (at == std::string::npos) return "";
  return cfg.substr(at, cfg.find("\r\n", at) - at);
}

TEST_F(Install, AnyPrefixThenSetupAndRun) {
  const fs::path prefix = dir / "some prefix";
  Ran in = install("", "--prefix '" + prefix.string() + "'");
  ASSERT_EQ(in.exit_code, 0) << in.out << in.err;
  for (const char* file : {"bin/quillon", "bin/brandle", "share/quillon/DESKTOP.BIN", "share/quillon/QUILLON.CFG",
                           "share/quillon/setup/QUILLON.CFG", "share/quillon/examples/sieve.ips",
                           "share/man/man1/quillon.1", "share/man/man1/brandle.1"})
    EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
  // The installed QUILLON.CFG names the installed kernel where it is.
  const fs::path data = prefix / "share/quillon";
  EXPECT_EQ(kernel_line(read_file(data / "QUILLON.CFG")), "DESKTOP-KERNAL-BIN = " + (data / "DESKTOP.BIN").string());
  EXPECT_NE(read_file(data / "QUILLON.CFG").find("\r\nIPSX-KERNAL-BIN = " + (data / "IPSX.BIN").string() + "\r\n"),
            std::string::npos);
  Ran there = sh("'" + (prefix / "bin/quillon").string() + "' --max-ticks 5 --print-screen </dev/null", data);
  EXPECT_EQ(there.exit_code, 0) << there.err;
  EXPECT_NE(there.out.find("IPS desktop kernel"), std::string::npos) << there.out;

  // --setup makes a new directory a working directory, and says what it wrote.
  const std::string quillon = "'" + (prefix / "bin/quillon").string() + "'";
  Ran setup = sh(quillon + " --setup work/ips", dir);
  ASSERT_EQ(setup.exit_code, 0) << setup.err;
  EXPECT_EQ(setup.err, "");
  for (const char* line : {"Wrote work/ips/QUILLON.CFG\n", "Wrote work/ips/DESKTOP.BIN\n", "Wrote work/ips/IPSX.BIN\n",
                           "Wrote work/ips/XCOMP.IPS\n", "Wrote work/ips/sieve.ips\n",
                           "Start quillon there: cd work/ips && quillon\n"})
    EXPECT_NE(setup.out.find(line), std::string::npos) << line << setup.out;
  const fs::path work = dir / "work/ips";
  EXPECT_EQ(kernel_line(read_file(work / "QUILLON.CFG")), "DESKTOP-KERNAL-BIN = DESKTOP.BIN");
  EXPECT_EQ(read_file(work / "DESKTOP.BIN"), read_file(data / "DESKTOP.BIN"));
  Ran run = sh(quillon + " --max-ticks 5 --print-screen </dev/null", work);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("IPS desktop kernel"), std::string::npos) << run.out;
  // The examples are where the kernel's INCLUDE finds them.
  Ran include = sh("printf '{wait:10}S\" SIEVE.IPS \" INCLUDE\\n' | " + quillon +
                       " --keys - --until-idle --max-ticks 3000 --print-screen",
                   work);
  EXPECT_EQ(include.exit_code, 0) << include.err;
  EXPECT_NE(include.out.find("\nprimes below 8192: 1028 largest: 8191\n"), std::string::npos) << include.out;

  // A second setup keeps every file, also one the user changed.
  write_file(work / "QUILLON.CFG", "DESKTOP-KERNAL-BIN = MINE.BIN\r\n");
  Ran again = sh(quillon + " --setup work/ips", dir);
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_NE(again.out.find("Kept work/ips/QUILLON.CFG: a file of that name is already there\n"), std::string::npos)
      << again.out;
  EXPECT_EQ(again.out.find("Wrote"), std::string::npos) << again.out;
  EXPECT_EQ(read_file(work / "QUILLON.CFG"), "DESKTOP-KERNAL-BIN = MINE.BIN\r\n");

  // quillon reads quillon.cfg as QUILLON.CFG, so it gets no twin.
  write_file(dir / "lower/quillon.cfg", "' mine\r\n");
  Ran lower = sh(quillon + " --setup lower", dir);
  EXPECT_EQ(lower.exit_code, 0) << lower.err;
  EXPECT_NE(lower.out.find("Kept lower/QUILLON.CFG"), std::string::npos) << lower.out;
  EXPECT_FALSE(fs::exists(dir / "lower/QUILLON.CFG"));
  EXPECT_EQ(read_file(dir / "lower/quillon.cfg"), "' mine\r\n");

  // A file where the directory should be.
  write_file(dir / "plain", "x");
  Ran blocked = sh(quillon + " --setup plain", dir);
  EXPECT_EQ(blocked.exit_code, 2);
  EXPECT_NE(blocked.err.find("quillon: cannot make the directory plain"), std::string::npos) << blocked.err;
}

// DESTDIR stages the files; the QUILLON.CFG in it names the kernel where the
// prefix puts it, never the staging path.
TEST_F(Install, DestdirStagesWithoutNamingTheStage) {
  const fs::path stage = dir / "stage";
  struct Case {
    std::string prefix_option;
    std::string prefix;
  };
  const Case cases[] = {{"--prefix /opt/ips-test", "/opt/ips-test"}, {"", IPS_INSTALL_PREFIX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    fs::remove_all(stage);
    Ran in = install("DESTDIR='" + stage.string() + "'", c.prefix_option);
    ASSERT_EQ(in.exit_code, 0) << in.out << in.err;
    const fs::path cfg = stage.string() + c.prefix + "/share/quillon/QUILLON.CFG";
    ASSERT_TRUE(fs::is_regular_file(cfg)) << cfg;
    EXPECT_EQ(kernel_line(read_file(cfg)), "DESKTOP-KERNAL-BIN = " + c.prefix + "/share/quillon/DESKTOP.BIN");
    EXPECT_TRUE(fs::is_regular_file(stage.string() + c.prefix + "/bin/quillon"));
  }
}

}  // namespace
