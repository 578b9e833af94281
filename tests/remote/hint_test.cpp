// quillon /REMOTE where the configuration names no remote kernel: a line on
// standard error says where the remote kernel runs.
#include <cstdlib>

#include "remote/station.h"

namespace {

using namespace station;

// name becomes part of the test's name, where GoogleTest takes just letters, digits and
// underscores. says is the part of the message that depends on remote_dir.
struct HintCase {
  const char* name;
  bool remote_dir;  // a remote run directory beside the desktop's
  const char* says;
};

class RemoteSwitch : public ::testing::TestWithParam<HintCase> {};

// The program runs inside the temporary directory, so whether remote/ exists beside its
// configuration is the one thing that differs between the cases.
TEST_P(RemoteSwitch, PointsToTheRemoteRunDirectory) {
  TempDir tmp;
  fs::copy_file(build_dir / "run/QUILLON.CFG", tmp.path / "QUILLON.CFG");
  if (GetParam().remote_dir) {
    fs::create_directories(tmp.path / "remote");
    fs::copy_file(build_dir / "run/remote/QUILLON.CFG", tmp.path / "remote/QUILLON.CFG");
  }
  const std::string cmd = "cd '" + tmp.path.string() + "' && '" + quillon.string() +
                          "' /REMOTE --headless </dev/null >out.txt 2>err.txt";
  const int status = std::system(cmd.c_str());
  // WEXITSTATUS has a meaning only after a normal exit.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  const std::string err = read_file(tmp.path / "err.txt");
  // The text up to the semicolon is the same in both cases; the advice after it is looked for
  // separately.
  EXPECT_NE(err.find("quillon: QUILLON.CFG names no REMOTE-KERNAL-BIN for /REMOTE; "), std::string::npos) << err;
  EXPECT_NE(err.find(GetParam().says), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Remote, RemoteSwitch,
    ::testing::Values(HintCase{"beside_the_remote_directory", true, "cd remote && quillon --com1 DEV"},
                      HintCase{"without_it", false, "needs a run directory of its own: \"quillon --setup DIR\" makes DIR/remote"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
