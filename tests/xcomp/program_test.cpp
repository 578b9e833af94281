// The built brandle program on real files in a scratch directory, with
// standard input from /dev/null.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const std::string brandle = IPS_BUILD_DIR "/xcomp/brandle";
const std::string banner =
    "brandle: IPS-X Cross Compiler Assembler Version 1.0.2\n"
    "Compiles IPS-X source into kernel images for the quillon machine.\n\n";
const std::string press = "Press <Enter> to Finish...\n";

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

struct Result {
  int exit_code;
  std::string out;
};

class Program : public ::testing::Test {
 protected:
  fs::path dir;

  void SetUp() override {
    char tmpl[] = "/tmp/brandle-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir);
  }

  Result run(const std::string& args, const std::string& input = "</dev/null") {
    const std::string cmd = "cd '" + dir.string() + "' && '" + brandle + "' " + args + " " +
                            input + " >out.txt 2>&1";
    const int status = std::system(cmd.c_str());
    Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir / "out.txt")};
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
                       "Assembly Complete... press <Enter> to Finish.");
  EXPECT_EQ(read_file(dir / "KERNEL.BIN"), std::string("\1\2\0", 3));
  EXPECT_EQ(read_file(dir / "KERNEL.LOG"), "\r\n#0000: #01 #02 #00 \r\n\r\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"KERNEL.BIN", "KERNEL.IPS", "KERNEL.LOG"}));
}

TEST_F(Program, BaseNameRules) {
  const std::pair<const char*, const char*> cases[] = {
      {"KERNEL", "KERNEL"}, {"A.B.C", "A"}, {"K.IPS", "K"}};
  for (auto [arg, base] : cases) {
    write_file(dir / arg, "");
    Result r = run(arg);
    EXPECT_EQ(r.exit_code, 0) << arg;
    EXPECT_EQ(read_file(dir / (std::string(base) + ".BIN")), std::string(1, '\0')) << arg;
    EXPECT_TRUE(fs::exists(dir / (std::string(base) + ".LOG"))) << arg;
  }
}

TEST_F(Program, UsageMessage) {
  fs::create_directory(dir / "sub");
  write_file(dir / "sub" / "K.IPS", "");
  for (const char* args : {"", "../x", ".hidden", "''"}) {
    Result r = run(args);
    EXPECT_EQ(r.exit_code, 1) << args;
    EXPECT_EQ(r.out, banner + "Usage: brandle <filename>\n" + press) << args;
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

TEST_F(Program, OutputThatCannotBeWrittenKeepsTheOtherFile) {
  write_file(dir / "K.IPS", "7 ,");
  ASSERT_EQ(run("K.IPS").exit_code, 0);
  const std::string log = read_file(dir / "K.LOG");
  fs::remove(dir / "K.BIN");
  fs::create_directory(dir / "K.BIN");  // a directory cannot be replaced by a file
  write_file(dir / "K.IPS", "8 ,");
  Result r = run("K.IPS");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("Cannot write output file K.BIN: Is a directory\n" + press), std::string::npos)
      << r.out;
  EXPECT_EQ(read_file(dir / "K.LOG"), log);
  EXPECT_EQ(files(), (std::vector<std::string>{"K.BIN", "K.IPS", "K.LOG"}));
}

TEST_F(Program, UnwritableDirectoryIsReported) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
  write_file(dir / "K.IPS", "");
  fs::permissions(dir, fs::perms::owner_write, fs::perm_options::remove);
  Result r = run("K.IPS");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("Cannot write output file K.BIN: Permission denied\n"), std::string::npos);
}

TEST_F(Program, WaitEndsAtEndOfInputOrAtEnter) {
  write_file(dir / "K.IPS", "");
  write_file(dir / "enter.txt", "\nmore\n");
  EXPECT_EQ(run("K.IPS", "< /dev/null").exit_code, 0);
  EXPECT_EQ(run("K.IPS", "< enter.txt").exit_code, 0);
  EXPECT_EQ(run("FOO", "< enter.txt").exit_code, 1);
  EXPECT_EQ(run("FOO", "< /dev/null").exit_code, 1);
}

TEST_F(Program, HelpAndVersion) {
  Result help = run("--help");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.rfind("Usage: brandle <filename>\n", 0), 0u) << help.out;
  Result version = run("--version");
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "brandle 1.0.2\n");
}

TEST_F(Program, FurtherArgumentsAreIgnored) {
  write_file(dir / "K.IPS", "");
  EXPECT_EQ(run("K.IPS --help other").exit_code, 0);
  EXPECT_TRUE(fs::exists(dir / "K.BIN"));
}

}  // namespace
