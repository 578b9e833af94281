// The built quillon on small hand-made kernels that use the file and command
// codes: what a user meets, exit codes and report lines included.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
    for (int code : {6, 7, 10, 12, 13, 52, 53, 54, 55}) put_word(word_of(code), static_cast<Cell>(code));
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

// Runs quillon headless in dir for a few ticks and collects its standard
// output; `extra` are further arguments, and `env` NAME=VALUE settings.
QuillonRun run_quillon(const fs::path& dir, const std::vector<std::string>& extra = {},
                       const std::vector<std::string>& env = {}) {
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
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<const char*> argv = {program.c_str(), "--headless", "--max-ticks", "10"};
    for (const std::string& a : extra) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    ::execv(program.c_str(), const_cast<char* const*>(argv.data()));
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
  FileMachine f;
  SmallDisk disk(f.dir / "SMALL");
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a small tmpfs here";
  write_file(disk.dir / "FILLER.BIN", std::string(20000, 'f'));
  write_file("QUILLON.CFG", "DESKTOP-KERNAL-BIN=K.BIN\r\n");
  Kernel k;
  k.literal(0x0000);
  k.literal(0xFFFF);
  k.text_arg("SMALL\\BIG.BIN");
  k.code(55);
  k.end();
  k.write("K.BIN");
  const QuillonRun r = run_quillon(f.dir);
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_NE(r.out.find("Runtime error 101 at "), std::string::npos) << r.out;
}

// Where the kernels below store the flag that a code left on the stack.
constexpr Addr flag_cell = 0x0A80;

std::uint16_t word_at(const std::string& image, Addr a) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(image[a]) | static_cast<std::uint8_t>(image[a + 1u]) << 8);
}

// Codes 52, 54 and 55 use the first 79 characters of a name; a longer name
// would name another file, so it fails, and no file is opened, loaded or
// written under the cut name. `..` at a drive's root stays at the root.
TEST(FileProgram, NamesThatWouldNameAnotherFileFail) {
  const std::string prefix = std::string(75, 'N') + ".BIN";  // 79 characters
  const std::string longer = prefix + "MORE";                 // 83
  const std::string other = "the file that the first 79 characters name";
  struct Case {
    const char* what;
    int code;
    std::string name;
    Cell flag;
    const char* made;  // the file the code makes, if any
  } cases[] = {
      {"save under 83 characters", 55, longer, 0, nullptr},
      {"load of 83 characters", 54, longer, 0, nullptr},
      {"feed of 83 characters", 52, longer, 0, nullptr},
      {"save under a name of 78 characters", 55, std::string(74, 'N') + ".BIN", 1, nullptr},
      {"save to C:\\..\\ESCAPED.TXT", 55, "C:\\..\\ESCAPED.TXT", 1, "drive/ESCAPED.TXT"},
      {"save to C:\\SUB\\..\\..\\..\\UP.TXT", 55, "C:\\SUB\\..\\..\\..\\UP.TXT", 1, "drive/UP.TXT"},
      {"save to C:..\\..\\X.TXT", 55, "C:..\\..\\X.TXT", 1, "drive/X.TXT"},
  };
  for (const Case& c : cases) {
    FileMachine f;
    write_file("QUILLON.CFG", "DESKTOP-KERNAL-BIN=K.BIN\r\n");
    write_file(prefix, other);
    fs::create_directories("drive/SUB");
    Kernel k;
    if (c.code != 52) k.literal(0x0800);
    if (c.code == 55) k.literal(0x0801);
    k.text_arg(c.name);
    k.code(c.code);
    k.literal(flag_cell);
    k.code(7);
    k.end();
    k.write("K.BIN");
    const QuillonRun r =
        run_quillon(f.dir, {"--dump-image", "image.bin"}, {"QUILLON_DRIVE_C=" + (f.dir / "drive").string()});
    EXPECT_EQ(r.exit_code, 0) << c.what << "\n" << r.out;
    const std::string image = read_file("image.bin");
    ASSERT_EQ(image.size(), 0x10000u) << c.what;
    EXPECT_EQ(word_at(image, flag_cell), c.flag) << c.what;
    EXPECT_EQ(read_file(prefix), other) << c.what << ": the other file is untouched";
    EXPECT_FALSE(fs::exists(longer)) << c.what;
    EXPECT_EQ(image.substr(0x0800, 16), read_file("K.BIN").substr(0x0800, 16)) << c.what << ": nothing was loaded";
    if (c.made) {
      EXPECT_EQ(fs::file_size(c.made), 512u) << c.what;
      EXPECT_FALSE(fs::exists(fs::path(c.made).filename())) << c.what << ": nothing outside the drive";
    }
  }
}

// A dump is written beside FILE and renamed over it only when FILE is a
// regular file (or a link to one, whose target is replaced); a device node,
// a FIFO and a link that leads nowhere are written in place and stay what
// they were.
TEST(FileProgram, DumpsKeepDeviceNodesFifosAndLinks) {
  struct Case {
    const char* what;
    void (*make)();
    bool (*still)();  // FILE is still what it was
    const char* bytes_at;  // where the dump's bytes end up, or null
  } cases[] = {
      {"a regular file", [] { write_file("dump.bin", "old"); },
       [] { return fs::is_regular_file(fs::symlink_status("dump.bin")); }, "dump.bin"},
      {"a link to a regular file",
       [] {
         write_file("target.bin", "old");
         fs::create_symlink("target.bin", "dump.bin");
       },
       [] { return fs::is_symlink("dump.bin") && fs::read_symlink("dump.bin") == "target.bin"; }, "target.bin"},
      {"a link that leads nowhere yet", [] { fs::create_symlink("later.bin", "dump.bin"); },
       [] { return fs::is_symlink("dump.bin"); }, "later.bin"},
      {"a device node",
       [] { ASSERT_EQ(::mknod("dump.bin", S_IFCHR | 0666, makedev(1, 3)), 0) << "mknod: " << std::strerror(errno); },
       [] { return fs::is_character_file("dump.bin"); }, nullptr},
      {"a FIFO with a reader",
       [] {
         ASSERT_EQ(::mkfifo("dump.bin", 0600), 0);
         ASSERT_EQ(std::system("cat dump.bin > fifo.out &"), 0);
       },
       [] { return fs::is_fifo("dump.bin"); }, "fifo.out"},
  };
  for (const Case& c : cases) {
    if (std::string(c.what) == "a device node" && ::geteuid() != 0) continue;  // mknod needs root
    FileMachine f;
    write_file("QUILLON.CFG", "DESKTOP-KERNAL-BIN=K.BIN\r\n");
    Kernel k;
    k.end();
    k.write("K.BIN");
    c.make();
    const QuillonRun r = run_quillon(f.dir, {"--dump-video", "dump.bin"});
    EXPECT_EQ(r.exit_code, 0) << c.what << "\n" << r.out;
    EXPECT_TRUE(c.still()) << c.what;
    if (c.bytes_at) {
      for (int i = 0; i < 100 && fs::file_size(c.bytes_at) < 4000; ++i) ::usleep(20'000);
      EXPECT_EQ(fs::file_size(c.bytes_at), 4000u) << c.what;
    }
    for (const auto& e : fs::directory_iterator(f.dir))
      EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << c.what << ": " << e.path();
  }
}

}  // namespace
