// The built brandle program on real files in a scratch directory, with
// standard input from /dev/null.
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

#include "support/files.h"

namespace fs = std::filesystem;

namespace {

using support::read_file;
using support::write_file;

const std::string brandle = IPS_BUILD_DIR "/xcomp/brandle";
const std::string banner =
    "brandle: IPS-X Cross Compiler Assembler Version 1.0.2\n"
    "Compiles IPS-X source into kernel images for the quillon machine.\n\n";
const std::string press = "Press <Enter> to Finish...\n";



struct Result {
  int exit_code;
  std::string out;
  std::string err;
  long max_rss_kib = 0;  // of the brandle process
};

class Program : public ::testing::Test {
 protected:
  support::TempDir scratch{"brandle-test"};
  const fs::path& dir = scratch.path;

  // A new directory each time (the one before goes).
  void SetUp() override {
    scratch.renew();
    ASSERT_FALSE(dir.empty()) << "no temporary directory";
  }

  // Runs brandle in dir (or in its subdirectory cwd) with standard output
  // and standard error kept apart.
  Result run(const std::string& args, const std::string& input = "</dev/null", const std::string& cwd = ".") {
    const std::string cmd = "cd '" + dir.string() + "' && cd '" + cwd + "' && '" + brandle + "' " + args + " " +
                            input + " >'" + (dir / "out.txt").string() + "' 2>'" + (dir / "err.txt").string() + "'";
    const int status = std::system(cmd.c_str());
    Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir / "out.txt"), read_file(dir / "err.txt")};
    fs::remove(dir / "out.txt");
    fs::remove(dir / "err.txt");
    return r;
  }

  // Runs brandle itself, without a shell, and takes its peak memory.
  Result run_measured(const std::string& arg) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      std::FILE* in = std::freopen("/dev/null", "r", stdin);
      std::FILE* out = std::freopen("out.txt", "w", stdout);
      if (!in || !out) _exit(126);
      execl(brandle.c_str(), brandle.c_str(), arg.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir / "out.txt"), "", usage.ru_maxrss};
    fs::remove(dir / "out.txt");
    return r;
  }

  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(Program, CompilesAndWritesBothFiles) {
  write_file(dir / "KERNEL.IPS", "1 , 2 , ( done )\n");
  Result r = run("KERNEL.IPS");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, banner +
                       "Assembling: KERNEL...\n"
                       "Writing: KERNEL.BIN ...\n"
                       "Writing: KERNEL.LOG ...\n"
                       "Assembly Complete... press <Enter> to Finish.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir / "KERNEL.BIN"), std::string("\1\2\0", 3));
  EXPECT_EQ(read_file(dir / "KERNEL.LOG"), "\r\n#0000: #01 #02 #00 \r\n\r\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"KERNEL.BIN", "KERNEL.IPS", "KERNEL.LOG"}));
}

// The outputs are named after the file name cut before its first ".", and
// written beside the source wherever the path leads.
TEST_F(Program, BaseNameRules) {
  fs::create_directories(dir / "sub");
  fs::create_directories(dir / "a.v2");
  fs::create_directories(dir / "d");
  struct Case {
    const char* cwd;
    std::string arg;
    const char* source;  // relative to dir
    const char* base;    // the outputs, relative to dir
    std::string shown;   // as "Assembling:" names them
  };
  const Case cases[] = {
      {".", "KERNEL", "KERNEL", "KERNEL", "KERNEL"},
      {".", "A.B.C", "A.B.C", "A", "A"},
      {".", "K.IPS", "K.IPS", "K", "K"},
      {".", "./K.IPS", "K.IPS", "K", "./K"},
      {"sub", "../d/K.IPS", "d/K.IPS", "d/K", "../d/K"},
      {".", "a.v2/K.IPS", "a.v2/K.IPS", "a.v2/K", "a.v2/K"},
      {".", "a.v2/K", "a.v2/K", "a.v2/K", "a.v2/K"},
      {"sub", (dir / "a.v2" / "ABS.X.IPS").string(), "a.v2/ABS.X.IPS", "a.v2/ABS",
       (dir / "a.v2" / "ABS").string()},
  };
  for (const Case& t : cases) {
    write_file(dir / t.source, "5 ,");
    Result r = run(t.arg, "</dev/null", t.cwd);
    EXPECT_EQ(r.exit_code, 0) << t.arg << "\n" << r.out;
    EXPECT_NE(r.out.find("Assembling: " + t.shown + "...\n"), std::string::npos) << t.arg << "\n" << r.out;
    EXPECT_EQ(read_file(dir / (std::string(t.base) + ".BIN")), std::string("\5\0", 2)) << t.arg;
    EXPECT_TRUE(fs::exists(dir / (std::string(t.base) + ".LOG"))) << t.arg;
    fs::remove(dir / (std::string(t.base) + ".BIN"));
    fs::remove(dir / (std::string(t.base) + ".LOG"));
  }
  EXPECT_FALSE(fs::exists(dir / "a.BIN")) << "the outputs never land in another directory";
  EXPECT_FALSE(fs::exists(dir / ".BIN"));
}

TEST_F(Program, UsageMessage) {
  fs::create_directory(dir / "sub");
  write_file(dir / "sub" / "K.IPS", "");
  write_file(dir / "sub" / ".hidden", "");
  for (const char* args : {"", ".hidden", "''", "sub/.hidden", "sub/", "--", "--no-wait"}) {
    Result r = run(args);
    EXPECT_EQ(r.exit_code, 1) << args;
    EXPECT_EQ(r.out, banner + "Usage: brandle <filename>\n" + press) << args;
  }
}

TEST_F(Program, OptionsStandBeforeTheFileName) {
  write_file(dir / "K.IPS", "");
  write_file(dir / "--K.IPS", "");
  struct Case {
    const char* args;
    int exit_code;
    const char* written;  // an output the run writes, or "" for none
    const char* err;      // the start of standard error
  };
  const Case cases[] = {
      {"--no-wait K.IPS", 0, "K.BIN", ""},
      {"--no-wait -- --K.IPS", 0, "--K.BIN", ""},
      {"-- --K.IPS", 0, "--K.BIN", ""},
      {"--nowait K.IPS", 1, "", "brandle: --nowait is no option of brandle (see \"brandle --help\")\n"},
  };
  for (const Case& t : cases) {
    fs::remove(dir / "K.BIN");
    fs::remove(dir / "--K.BIN");
    Result r = run(t.args);
    EXPECT_EQ(r.exit_code, t.exit_code) << t.args;
    EXPECT_EQ(r.err, t.err) << t.args;
    const fs::path expected = *t.written ? dir / t.written : dir / "K.BIN";
    EXPECT_EQ(fs::exists(expected), *t.written != 0) << t.args;
  }
}

TEST_F(Program, SourceThatCannotBeRead) {
  Result r = run("NOPE.IPS");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, banner + "Cannot open source file NOPE.IPS: No such file or directory\n" + press);
  fs::create_directory(dir / "D");
  r = run("D");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, banner + "Cannot read source file D: Is a directory\n" + press);
}

TEST_F(Program, ErrorKeepsEarlierOutputs) {
  write_file(dir / "K.IPS", "7 ,");
  ASSERT_EQ(run("K.IPS").exit_code, 0);
  const std::string bin = read_file(dir / "K.BIN"), log = read_file(dir / "K.LOG");
  write_file(dir / "K.IPS", "1 2 3");
  Result r = run("K.IPS");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, banner + "Assembling: K...\nItems Left on Stack.\n" + press);
  EXPECT_EQ(read_file(dir / "K.BIN"), bin);
  EXPECT_EQ(read_file(dir / "K.LOG"), log);
}

// Sources are read up to 16 MiB; a longer file, a device that never ends
// and an endless pipe are refused before anything is compiled.
TEST_F(Program, SourcesOver16MiBAreRefused) {
  write_file(dir / "BIG.IPS", std::string((16u << 20) + 1, ' '));
  ASSERT_EQ(::mkfifo((dir / "PIPE").c_str(), 0600), 0);
  const struct {
    std::string arg, writer;  // writer: a shell job that feeds the file
  } cases[] = {
      {"BIG.IPS", ""},
      {"/dev/zero", ""},
      {"PIPE", "yes 1 >PIPE & "},
  };
  for (const auto& [arg, writer] : cases) {
    const std::string cmd = "cd '" + dir.string() + "' || exit 99; " + writer + "'" + brandle + "' " + arg +
                            " </dev/null >out.txt 2>err.txt; status=$?; kill $! 2>/dev/null; exit $status";
    const int status = std::system(cmd.c_str());
    Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir / "out.txt"), read_file(dir / "err.txt")};
    fs::remove(dir / "out.txt");
    fs::remove(dir / "err.txt");
    EXPECT_EQ(r.exit_code, 1) << arg;
    EXPECT_EQ(r.out, banner + "Source file " + arg + " is longer than 16 MiB, the most that brandle reads.\n" + press)
        << arg;
  }
  EXPECT_FALSE(fs::exists(dir / "BIG.BIN"));
}

// A source that moves `here` back and forth makes a listing of about 190 KB
// per definition, over 64 MiB in all: the .LOG is written as it is made and
// cut at 64 MiB with a line that says so, and the .BIN is complete.
TEST_F(Program, HugeListingIsCutAt64MiB) {
  std::string source;
  for (int i = 0; i < 400; ++i) {
    const std::string n = std::to_string(i);
    source += "#0100 !$H 5 RCODE L" + n + " #3F00 !$H 5 RCODE H" + n + "\n";
  }
  write_file(dir / "K.IPS", source);
  Result r = run_measured("K.IPS");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  const std::string cut = "*** The listing is cut here: it would be longer than 64 MiB. ***\r\n";
  const std::uintmax_t size = fs::file_size(dir / "K.LOG");
  EXPECT_LE(size, (64u << 20) + cut.size());
  EXPECT_GT(size, (64u << 20) - 200);
  std::ifstream log(dir / "K.LOG", std::ios::binary);
  log.seekg(static_cast<std::streamoff>(size - cut.size()));
  std::string tail(cut.size(), '\0');
  log.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  EXPECT_EQ(tail, cut);
  const std::string bin = read_file(dir / "K.BIN");
  ASSERT_EQ(bin.size(), 0x3F09u);  // here = 0x3F08 after the last header
  EXPECT_EQ(bin.substr(0x3F06, 2), std::string("\5\0", 2));  // the last code word
  // The listing is not held in memory: the peak grows far less than its
  // 64 MiB over that of an empty source. (A child's peak starts at what the
  // test process holds when it forks, so only the difference tells.)
  write_file(dir / "E.IPS", "");
  const Result empty = run_measured("E.IPS");
  EXPECT_LT(r.max_rss_kib - empty.max_rss_kib, 16 * 1024) << r.max_rss_kib << " KiB against " << empty.max_rss_kib;
  fs::remove(dir / "E.IPS");
  fs::remove(dir / "E.BIN");
  fs::remove(dir / "E.LOG");
  EXPECT_EQ(files(), (std::vector<std::string>{"K.BIN", "K.IPS", "K.LOG"}));
}

// Both final names are looked at before either output takes its place: one
// that cannot be replaced fails the run with the earlier K.BIN and K.LOG as
// they were and no new file left beside them.
TEST_F(Program, OutputThatCannotBeWrittenKeepsBothEarlierFiles) {
  struct Case {
    const char* what;
    const char* target;  // made something no file can replace
    bool fifo;           // a FIFO, else a directory
    const char* message;
  } cases[] = {
      {"K.BIN a directory", "K.BIN", false, "Cannot write output file K.BIN: Is a directory\n"},
      {"K.LOG a directory", "K.LOG", false, "Cannot write output file K.LOG: Is a directory\n"},
      {"K.LOG a FIFO", "K.LOG", true, "Cannot write output file K.LOG: not a regular file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    write_file(dir / "K.IPS", "7 ,");
    ASSERT_EQ(run("K.IPS").exit_code, 0);
    fs::remove(dir / c.target);
    if (c.fifo) ASSERT_EQ(::mkfifo((dir / c.target).c_str(), 0600), 0);
    else fs::create_directory(dir / c.target);
    const std::string other = std::string(c.target) == "K.BIN" ? "K.LOG" : "K.BIN";
    const std::string earlier = read_file(dir / other);
    write_file(dir / "K.IPS", "8 ,");
    Result r = run("K.IPS");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find(c.message + press), std::string::npos) << r.out;
    EXPECT_EQ(read_file(dir / other), earlier) << other << " is the earlier one";
    EXPECT_EQ(files(), (std::vector<std::string>{"K.BIN", "K.IPS", "K.LOG"}));
  }
}

// SIGTERM, SIGHUP or Ctrl-C while the outputs are written removes them, and
// brandle then ends as the signal ends a program.
TEST_F(Program, ASignalLeavesNoOutputBehind) {
  std::string source;
  for (int i = 0; i < 400; ++i) {
    const std::string n = std::to_string(i);
    source += "#0100 !$H 5 RCODE L" + n + " #3F00 !$H 5 RCODE H" + n + "\n";
  }
  write_file(dir / "K.IPS", source);  // a listing of 64 MiB: long enough to be caught writing it
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(sig);
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      if (!std::freopen("/dev/null", "r", stdin) || !std::freopen("/dev/null", "w", stdout)) _exit(126);
      execl(brandle.c_str(), brandle.c_str(), "K.IPS", static_cast<char*>(nullptr));
      _exit(127);
    }
    bool writing = false;
    for (int i = 0; i < 1000 && !writing; ++i) {
      for (const std::string& f : files()) writing = writing || f.rfind(".K.LOG.new", 0) == 0;
      if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(writing) << "brandle was never seen writing";
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    if (writing) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"K.IPS"}));
  }
}

TEST_F(Program, UnwritableDirectoryIsReported) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
  write_file(dir / "K.IPS", "");
  fs::permissions(dir, fs::perms::owner_write, fs::perm_options::remove);
  Result r = run("K.IPS");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("Cannot write output file K.BIN: Permission denied\n"), std::string::npos);
}

// Without a terminal on both standard input and output nothing waits: a
// line of input is left unread.
TEST_F(Program, NoWaitWithoutATerminal) {
  write_file(dir / "K.IPS", "");
  write_file(dir / "enter.txt", "\nmore\n");
  for (const char* input : {"< /dev/null", "< enter.txt"}) {
    Result ok = run("K.IPS", input);
    EXPECT_EQ(ok.exit_code, 0) << input;
    EXPECT_TRUE(ok.out.ends_with("Assembly Complete... press <Enter> to Finish.\n")) << ok.out;
    Result bad = run("FOO", input);
    EXPECT_EQ(bad.exit_code, 1) << input;
    EXPECT_TRUE(bad.out.ends_with(press)) << bad.out;
  }
  const std::string cmd = "cd '" + dir.string() + "' && (" + brandle + " K.IPS >/dev/null; cat) < enter.txt > rest.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(read_file(dir / "rest.txt"), "\nmore\n");
}

// A message about a token names its place on standard error; the message
// itself stays on standard output as it was.
TEST_F(Program, PositionsOnStandardError) {
  struct Case {
    const char* name;
    std::string source;
    const char* message;  // the line on standard output
    std::string err;      // standard error, K.IPS standing for the file name
  };
  const Case cases[] = {
      {"unknown word", "1 ,\n  FOO 2 ,\n", "Unknown definition [FOO]", "K.IPS:2:3:   FOO 2 ,\n"},
      {"first line", "FOO", "Unknown definition [FOO]", "K.IPS:1:1: FOO\n"},
      {"CR LF lines", "1 ,\r\n2 3 + ,\r\n: X FOO ;\r\n", "Unknown definition [FOO]", "K.IPS:3:5: : X FOO ;\n"},
      {"lone CR lines", "1 ,\r2 ,\rBAR\r", "Unknown definition [BAR]", "K.IPS:3:1: BAR\n"},
      {"from a macro", ":MACRO TWICE DUP DUP ;MACRO\n\n  TWICE\n", "Stack Underflow", "K.IPS:3:3:   TWICE\n"},
      {"unfinished macro", "1 ,\n:MACRO M\n DUP\n", "Macro definition not completed.", "K.IPS:2:1: :MACRO M\n"},
      {"literal without its end", "1 ,\n\" open\n", "Incomplete String Literal.", "K.IPS:2:3: \" open\n"},
      {"left on the stack", "1 2\n", "Items Left on Stack.", "K.IPS:1:1: 1 2\n"},
      {"left after uses", "1 ,\n2 3 4 + ,\n", "Items Left on Stack.", "K.IPS:2:1: 2 3 4 + ,\n"},
  };
  for (const Case& t : cases) {
    write_file(dir / "K.IPS", t.source);
    Result r = run("K.IPS");
    EXPECT_EQ(r.exit_code, 1) << t.name;
    EXPECT_NE(r.out.find(std::string("\n") + t.message + "\n" + press), std::string::npos) << t.name << "\n" << r.out;
    EXPECT_EQ(r.err, t.err) << t.name;
  }
}

TEST_F(Program, UnclosedCommentWarns) {
  struct Case {
    std::string source;
    std::string err;
  };
  const Case cases[] = {
      {"1 , ( note\n 2 ,\n", "K.IPS:1:5: warning: the comment opened here is not closed before the end of the source\n"},
      {"1 ,\n\n( x)\n", "K.IPS:3:1: warning: the comment opened here is not closed before the end of the source\n"},
      {"1 , ( note ) 2 ,\n", ""},
      {"1 , ( note\n)", ""},
  };
  for (const Case& t : cases) {
    write_file(dir / "K.IPS", t.source);
    Result r = run("K.IPS");
    EXPECT_EQ(r.exit_code, 0) << t.source;
    EXPECT_EQ(r.err, t.err) << t.source;
  }
}

// The options are quillon's, in both their forms.
TEST_F(Program, HelpAndVersion) {
  for (const char* option : {"--help", "-h"}) {
    Result help = run(option);
    EXPECT_EQ(help.exit_code, 0) << option;
    EXPECT_EQ(help.out.rfind("Usage: brandle <filename>\n", 0), 0u) << option << "\n" << help.out;
    EXPECT_EQ(help.err, "") << option;
  }
  for (const char* option : {"--version", "-V", "-v"}) {
    Result version = run(option);
    EXPECT_EQ(version.exit_code, 0) << option;
    EXPECT_EQ(version.out, "brandle 1.0.2\n") << option;
  }
}

// A file whose name starts with a dash is still a file, behind "--" or not.
TEST_F(Program, DashedFileName) {
  write_file(dir / "-K.IPS", "");
  EXPECT_EQ(run("-K.IPS").exit_code, 0);
  EXPECT_TRUE(fs::exists(dir / "-K.BIN"));
  write_file(dir / "-h.IPS", "");
  EXPECT_EQ(run("-- -h.IPS").exit_code, 0);
  EXPECT_TRUE(fs::exists(dir / "-h.BIN"));
}

TEST_F(Program, FurtherArgumentsAreIgnored) {
  write_file(dir / "K.IPS", "");
  EXPECT_EQ(run("K.IPS --help other").exit_code, 0);
  EXPECT_TRUE(fs::exists(dir / "K.BIN"));
}

}  // namespace
