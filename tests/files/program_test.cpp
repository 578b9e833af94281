// The built quillon on small hand-made kernels that use the file and command
// codes: what a user meets, exit codes and report lines included.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "helpers.h"

namespace {

// A kernel: a jump at BOOT_ADDR over the system variables to the threaded
// code, one code-field word per code used, and texts; it ends in a loop that reads a byte (the tick timer polls on
// byte accesses), so the run ends by --max-ticks.
struct Kernel {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(0xC00, 0);
  Addr ip = BOOT_ADDR;
  Addr text = 0x0B00;

  static constexpr Addr word_of(int code) { return static_cast<Addr>(0x0A00 + 2 * code); }
  void put_word(Addr a, Cell w) {
    bytes[a] = static_cast<std::uint8_t>(w);
    bytes[a + 1u] = static_cast<std::uint8_t>(w >> 8);
  }
  Kernel() {
    for (int code : {6, 10, 12, 13, 53, 54, 55}) put_word(word_of(code), static_cast<Cell>(code));
    cell(word_of(12));
    cell(0x0800);
    ip = 0x0800;
  }
  void cell(Cell w) {
    put_word(ip, w);
    ip = static_cast<Addr>(ip + 2);
  }
  void literal(Cell w) {
    cell(word_of(10));
    cell(w);
  }
  void text_arg(const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) bytes[text + i] = static_cast<std::uint8_t>(s[i]);
    literal(text);
    literal(static_cast<Cell>(s.size()));
    text = static_cast<Addr>(text + s.size());
  }
  void code(int c) { cell(word_of(c)); }
  void end() {
    const Addr here = ip;
    literal(text);
    code(6);
    code(13);
    cell(word_of(12));
    cell(here);
  }
  void write(const fs::path& p) const {
    write_file(p, std::string(bytes.begin(), bytes.end()));
  }
};

struct QuillonRun {
  int exit_code = -1;
  std::string out;
};

// Runs quillon headless in dir for a few ticks and collects its standard output.
QuillonRun run_quillon(const fs::path& dir) {
  const std::string program = IPS_BUILD_DIR "/vm/host/quillon";
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], 1);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    if (::chdir(dir.c_str()) != 0) ::_exit(120);
    const int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, 0);
    ::alarm(30);  // a kernel that never ticks must not hang the test
    ::execl(program.c_str(), program.c_str(), "--headless", "--max-ticks", "10", static_cast<char*>(nullptr));
    ::_exit(121);
  }
  ::close(pipe_fds[1]);
  QuillonRun r;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(FileProgram, CommandAndSaveFromAKernel) {
  FileMachine f;
  write_file("QUILLON.CFG", "DESKTOP-KERNAL-BIN=K.BIN\r\nOSCLI-CMD=/bin/sh ' the shell\r\n");
  Kernel k;
  k.text_arg("echo hello from the shell; echo made > MADE.TXT");
  k.code(53);
  k.literal(0x0800);
  k.literal(0x0801);
  k.text_arg("SAVED.BIN");
  k.code(55);
  k.end();
  k.write("K.BIN");
  const QuillonRun r = run_quillon(f.dir);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("hello from the shell\n"), std::string::npos) << "headless, the command writes to our output";
  EXPECT_EQ(read_file("MADE.TXT"), "made\n");
  const std::string saved = read_file("SAVED.BIN");
  ASSERT_EQ(saved.size(), 512u);
  EXPECT_EQ(saved, read_file("K.BIN").substr(0x800, 512));
}

TEST(FileProgram, FullDiskWhileSavingEndsWithError101) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  FileMachine f;
  write_file("QUILLON.CFG", "DESKTOP-KERNAL-BIN=K.BIN\r\n");
  Kernel k;
  k.literal(0x0400);
  k.literal(0x0800);
  k.text_arg("\\DEV\\FULL");
  k.code(55);
  k.end();
  k.write("K.BIN");
  const QuillonRun r = run_quillon(f.dir);
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_NE(r.out.find("Runtime error 101 at "), std::string::npos) << r.out;
}

}  // namespace
