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

// p quoted for the shell, apostrophes included.
std::string q(const fs::path& p) {
  std::string out = "'";
  for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class Install : public Scratch {
 protected:
  Ran sh(const std::string& command, const fs::path& cwd) {
    const std::string cmd = "cd " + q(cwd) + " && " + command + " >" + q(dir / "out.txt") + " 2>" + q(dir / "err.txt");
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


// A prefix with a blank and an apostrophe, which the configuration reader
// takes as the start of a comment: the installed QUILLON.CFG names the
// kernels beside it by their bare names, so no prefix reaches it.
TEST_F(Install, AnyPrefixThenSetupAndRun) {
  const fs::path prefix = dir / "it's a prefix";
  Ran in = install("", "--prefix " + q(prefix));
  ASSERT_EQ(in.exit_code, 0) << in.out << in.err;
  const fs::path data = prefix / "share/quillon";
  for (const char* file :
       {"bin/quillon", "bin/brandle", "share/quillon/DESKTOP.BIN", "share/quillon/DESKTOP.IPS",
        "share/quillon/IPSX.BIN", "share/quillon/XCOMP.IPS", "share/quillon/QUILLON.CFG",
        "share/quillon/remote/REMOTE.BIN", "share/quillon/remote/QUILLON.CFG", "share/quillon/operator/OPERATOR.BIN",
        "share/quillon/operator/QUILLON.CFG", "share/quillon/examples/sieve.ips", "share/man/man1/quillon.1",
        "share/man/man1/brandle.1", "share/doc/ips/remote.md"})
    EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
  const std::string cfg = read_file(data / "QUILLON.CFG");
  EXPECT_EQ(kernel_line(cfg), "DESKTOP-KERNAL-BIN = DESKTOP.BIN");
  EXPECT_NE(cfg.find("\r\nIPSX-KERNAL-BIN = IPSX.BIN\r\n"), std::string::npos) << cfg;
  EXPECT_EQ(cfg.find(prefix.string()), std::string::npos) << cfg;
  const std::string quillon = q(prefix / "bin/quillon");
  Ran there = sh(quillon + " --max-ticks 5 --print-screen </dev/null", data);
  EXPECT_EQ(there.exit_code, 0) << there.err;
  EXPECT_NE(there.out.find("IPS desktop kernel"), std::string::npos) << there.out;

  // --setup makes a new directory a working directory, and says what it wrote.
  Ran setup = sh(quillon + " --setup work/ips", dir);
  ASSERT_EQ(setup.exit_code, 0) << setup.err;
  EXPECT_EQ(setup.err, "");
  for (const char* line :
       {"Wrote work/ips/QUILLON.CFG\n", "Wrote work/ips/DESKTOP.BIN\n", "Wrote work/ips/DESKTOP.IPS\n",
        "Wrote work/ips/IPSX.BIN\n", "Wrote work/ips/XCOMP.IPS\n", "Wrote work/ips/sieve.ips\n",
        "Wrote work/ips/remote/QUILLON.CFG\n", "Wrote work/ips/remote/REMOTE.BIN\n",
        "Wrote work/ips/operator/QUILLON.CFG\n", "Wrote work/ips/operator/OPERATOR.BIN\n",
        "Wrote work/ips/operator/sieve.ips\n", "Start quillon there: cd work/ips && quillon\n",
        "cd work/ips/remote && quillon --com1 DEV"})
    EXPECT_NE(setup.out.find(line), std::string::npos) << line << setup.out;
  EXPECT_EQ(setup.out.find(prefix.string()), std::string::npos) << setup.out;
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
  // The README's XCOMPILE example: the IPS-X kernel compiles the desktop's
  // source into the image that brandle built.
  const std::string built = read_file(work / "DESKTOP.BIN");
  fs::remove(work / "DESKTOP.BIN");
  Ran xcompile = sh("printf '{wait:10}S\" DESKTOP.IPS \" XCOMPILE\\n' | " + quillon +
                        " /X /NOBIOS --keys - --until-idle --max-ticks 20000 --print-screen",
                    work);
  EXPECT_EQ(xcompile.exit_code, 0) << xcompile.err;
  EXPECT_NE(xcompile.out.find("Assembly Complete."), std::string::npos) << xcompile.out;
  EXPECT_EQ(read_file(work / "DESKTOP.BIN"), built);
  // The remote kernel starts in its directory, and /REMOTE beside it says where.
  Ran remote = sh(quillon + " --max-ticks 5 </dev/null", work / "remote");
  EXPECT_EQ(remote.exit_code, 0) << remote.err;
  Ran hint = sh(quillon + " /REMOTE --headless </dev/null", work);
  EXPECT_EQ(hint.exit_code, 2);
  EXPECT_NE(hint.err.find("cd remote && quillon --com1 DEV"), std::string::npos) << hint.err;

  // quillon reads quillon.cfg as QUILLON.CFG, so it gets no twin.
  write_file(dir / "lower/quillon.cfg", "' mine\r\n");
  Ran lower = sh(quillon + " --setup lower", dir);
  EXPECT_EQ(lower.exit_code, 0) << lower.err;
  EXPECT_NE(lower.out.find("Kept lower/quillon.cfg: a file of that name is already there"), std::string::npos)
      << lower.out;
  EXPECT_FALSE(fs::exists(dir / "lower/QUILLON.CFG"));
  EXPECT_EQ(read_file(dir / "lower/quillon.cfg"), "' mine\r\n");

  // A file where the directory should be.
  write_file(dir / "plain", "x");
  Ran blocked = sh(quillon + " --setup plain", dir);
  EXPECT_EQ(blocked.exit_code, 2);
  EXPECT_NE(blocked.err.find("quillon: cannot make the directory plain"), std::string::npos) << blocked.err;
}

// A second --setup after a newer install: a file that the earlier setup
// wrote and nobody changed is replaced, one the user changed (or wrote) is
// kept and named, and a link that leads nowhere stops the setup.
TEST_F(Install, SetupAgainReplacesOnlyWhatItWrote) {
  const fs::path prefix = dir / "prefix";
  ASSERT_EQ(install("", "--prefix " + q(prefix)).exit_code, 0);
  const fs::path data = prefix / "share/quillon";
  const std::string quillon = q(prefix / "bin/quillon");
  ASSERT_EQ(sh(quillon + " --setup ips", dir).exit_code, 0);
  const fs::path work = dir / "ips";
  write_file(work / "sieve.ips", "' my own sieve\r\n");
  write_file(work / "MINE.IPS", "' mine\r\n");
  Ran same = sh(quillon + " --setup ips", dir);
  EXPECT_EQ(same.exit_code, 0) << same.err;
  EXPECT_EQ(same.out.find("Wrote"), std::string::npos) << same.out;
  EXPECT_EQ(same.out.find("Replaced"), std::string::npos) << same.out;
  EXPECT_NE(same.out.find("Kept ips/sieve.ips: changed since an earlier setup wrote it"), std::string::npos)
      << same.out;

  // A newer install: other kernels, another example.
  write_file(data / "DESKTOP.BIN", "newer desktop kernel");
  write_file(data / "remote/REMOTE.BIN", "newer remote kernel");
  write_file(data / "examples/sieve.ips", "' newer sieve\r\n");
  fs::remove(work / "IPSX.BIN");
  Ran again = sh(quillon + " --setup ips", dir);
  EXPECT_EQ(again.exit_code, 0) << again.err;
  for (const char* line :
       {"Replaced ips/DESKTOP.BIN: an earlier setup wrote it and it was not changed since\n",
        "Replaced ips/remote/REMOTE.BIN: an earlier setup wrote it", "Wrote ips/IPSX.BIN\n",
        "Kept ips/sieve.ips: changed since an earlier setup wrote it (the installed one is "})
    EXPECT_NE(again.out.find(line), std::string::npos) << line << again.out;
  EXPECT_EQ(read_file(work / "DESKTOP.BIN"), "newer desktop kernel");
  EXPECT_EQ(read_file(work / "remote/REMOTE.BIN"), "newer remote kernel");
  EXPECT_EQ(read_file(work / "sieve.ips"), "' my own sieve\r\n");
  EXPECT_EQ(read_file(work / "MINE.IPS"), "' mine\r\n");
  // The operator's copy of the example was not changed: it follows.
  EXPECT_EQ(read_file(work / "operator/sieve.ips"), "' newer sieve\r\n");

  // A link that leads nowhere in place of QUILLON.CFG: named, nothing written.
  fs::remove(work / "QUILLON.CFG");
  fs::create_symlink("gone/QUILLON.CFG", work / "QUILLON.CFG");
  fs::remove(work / "XCOMP.IPS");
  Ran dangling = sh(quillon + " --setup ips", dir);
  EXPECT_EQ(dangling.exit_code, 2);
  EXPECT_NE(dangling.err.find("quillon: ips/QUILLON.CFG is a link to gone/QUILLON.CFG, which does not exist"),
            std::string::npos)
      << dangling.err;
  EXPECT_EQ(dangling.out.find("Start quillon there"), std::string::npos) << dangling.out;
  EXPECT_FALSE(fs::exists(work / "XCOMP.IPS"));
}

// DESTDIR stages the files; nothing installed names the staging path.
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
    const fs::path data = stage.string() + c.prefix + "/share/quillon";
    for (const fs::path& cfg : {data / "QUILLON.CFG", data / "remote/QUILLON.CFG", data / "operator/QUILLON.CFG"}) {
      ASSERT_TRUE(fs::is_regular_file(cfg)) << cfg;
      EXPECT_EQ(read_file(cfg).find(stage.string()), std::string::npos) << cfg;
    }
    EXPECT_EQ(kernel_line(read_file(data / "QUILLON.CFG")), "DESKTOP-KERNAL-BIN = DESKTOP.BIN");
    EXPECT_TRUE(fs::is_regular_file(stage.string() + c.prefix + "/bin/quillon"));
  }
}

}  // namespace
