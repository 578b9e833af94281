// A small kernel-like source whose image and listing were worked out by hand:
// data/GOLDEN.BIN and data/GOLDEN.LOG must come out byte for byte.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "xcomp/helpers.h"
#include "support/files.h"

namespace fs = std::filesystem;

namespace {

using support::read_file;

const fs::path data_dir = IPS_SOURCE_DIR "/tests/xcomp/data";


// Compares image and listing in memory, without writing files. A failed compile stops the test
// before build_outputs; the OK line is what the source itself prints.
TEST(Golden, InProcess) {
  Compiled r = compile_text(read_file(data_dir / "GOLDEN.IPS"));
  ASSERT_TRUE(r.ok) << r.c->failure;
  EXPECT_EQ(r.c->console.captured, "OK\n");
  Outputs out;
  ASSERT_TRUE(build_outputs(*r.c, out));
  EXPECT_EQ(out.bin, read_file(data_dir / "GOLDEN.BIN"));
  EXPECT_EQ(out.log, read_file(data_dir / "GOLDEN.LOG"));
}

// Works on a copy because the program writes its outputs beside the source under the names
// GOLDEN.BIN and GOLDEN.LOG; run in data_dir, it would overwrite the very files it is compared
// with.
TEST(Golden, BuiltProgram) {
  const support::TempDir scratch("brandle-golden");
  const fs::path& dir = scratch.path;
  ASSERT_FALSE(dir.empty()) << "no temporary directory";
  fs::copy_file(data_dir / "GOLDEN.IPS", dir / "GOLDEN.IPS");
  const std::string cmd = "cd '" + dir.string() + "' && '" IPS_BUILD_DIR
                          "/xcomp/brandle' GOLDEN.IPS </dev/null >out.txt";
  // std::system returns a wait status, not the exit code, so WEXITSTATUS counts only once
  // WIFEXITED holds; a shell ended by a signal fails here.
  const int status = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_file(dir / "out.txt"),
            std::string(brandle_banner) +
                "\nCompiles IPS-X source into kernel images for the quillon machine.\n\n"
                "Assembling: GOLDEN...\nOK\nWriting: GOLDEN.BIN ...\nWriting: GOLDEN.LOG ...\n"
                "Assembly Complete... press <Enter> to Finish.\n");
  EXPECT_EQ(read_file(dir / "GOLDEN.BIN"), read_file(data_dir / "GOLDEN.BIN"));
  EXPECT_EQ(read_file(dir / "GOLDEN.LOG"), read_file(data_dir / "GOLDEN.LOG"));
  fs::remove_all(dir);
}

}  // namespace
