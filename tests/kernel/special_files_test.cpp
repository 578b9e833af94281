// The kernel's file words open regular files only: a FIFO, a socket or a
// device is refused at once (access denied), as a directory is, instead of
// an open that waits for ever with no tick passing.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "kernel/session.h"

namespace {

struct Special {
  const char* what;
  const char* line;
  const char* message;  // the message row
  Cells stack;
};

TEST_F(Session, FifosSocketsAndDevicesAreRefusedAtOnce) {
  const Special cases[] = {
      {"INCLUDE of a FIFO", "S\" PIPE \" INCLUDE", "file not found", {}},
      {"FOPEN of a FIFO to read", "0 S\" PIPE \" FOPEN", "", {"0"}},
      {"FOPEN of a FIFO to write", "1 S\" PIPE \" FOPEN", "", {"0"}},
      {"BLOAD of a FIFO", "#3000 S\" PIPE \" BLOAD", "", {"0"}},
      {"BSAVE to a FIFO", "#3000 #3200 S\" PIPE \" BSAVE", "", {"0"}},
      {"FOPEN of a socket", "0 S\" SOCK \" FOPEN", "", {"0"}},
      {"FOPEN of /DEV/NULL", "0 S\" /DEV/NULL \" FOPEN", "", {"0"}},
      {"BSAVE to /DEV/NULL", "#3000 #3200 S\" /DEV/NULL \" BSAVE", "", {"0"}},
      {"a regular file still opens", "0 S\" REAL.TXT \" FOPEN", "", {"1"}},
  };
  ASSERT_EQ(::mkfifo((dir / "PIPE").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const std::string sock_path = (dir / "SOCK").string();
  ASSERT_LT(sock_path.size(), sizeof a.sun_path);
  sock_path.copy(a.sun_path, sock_path.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  write_file(dir / "REAL.TXT", "text\n");
  for (const Special& c : cases) {
    write_file(dir / "keys.txt", std::string(c.line) + "\n");
    // The bound ends the run even should an open never return.
    const std::string cmd = "cd '" + dir.string() + "' && timeout 20 '" + quillon +
                            "' /NOBIOS --headless --keys keys.txt --max-ticks 400 --dump-image image.bin"
                            " </dev/null >quillon.log 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    ASSERT_EQ(WEXITSTATUS(status), 0) << c.what << ": the run did not end by itself\n" << read_file(dir / "quillon.log");
    const Screen s{read_file(dir / "image.bin").substr(0, 1024)};
    EXPECT_EQ(s.trimmed_row(6), c.message) << c.what;
    EXPECT_EQ(s.stack(), with_depth(c.stack)) << c.what;
  }
  ::close(sock);
}

}  // namespace
