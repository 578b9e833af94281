// The desktop kernel's record for the machine's monitor (code 75): with
// it the monitor counts both stacks from the kernel's own empty values and
// names the session's words, on a kernel with no listing beside it.
#include "kernel/session.h"

namespace {

TEST_F(Session, TheMonitorKnowsTheKernelsStacksAndTheSessionsWords) {
  fs::rename(dir / "DESKTOP.BIN", dir / "K.BIN");  // no DESKTOP.LOG beside it either
  write_file(dir / "QUILLON.CFG", "DESKTOP-KERNAL-BIN=K.BIN\r\n");
  write_file(dir / "keys.txt", ": SQ DUP * ;\n3 SQ .\nc\n");
  const std::string cmd = "cd '" + dir.string() + "' && timeout 60 '" + quillon +
                          "' /NOBIOS --headless --max-ticks 400 --keys keys.txt --break SQ --print-screen </dev/null >out.txt 2>err.txt";
  const int status = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(dir / "err.txt");
  const std::string err = read_file(dir / "err.txt");
  EXPECT_NE(err.find("monitor: breakpoint on SQ\n"), std::string::npos) << err;
  EXPECT_NE(err.find(", next SQ\n"), std::string::npos) << err;
  // The interpreter runs SQ by EXEC: its code field address lies above the 3.
  EXPECT_NE(err.find("  ps #F3EC depth 2, top first: "), std::string::npos) << err;
  EXPECT_NE(err.find(" 3 (#0003)\n"), std::string::npos) << err;
  EXPECT_NE(err.find("  rs #FFE2 depth 7, innermost first:\n"), std::string::npos) << err;
  EXPECT_NE(read_file(dir / "out.txt").find("\n9\n"), std::string::npos) << "the run goes on";
}

}  // namespace
