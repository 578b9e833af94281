// docs/sizes.md states the kernels' sizes; the build measures them again
// from the sources it compiles, and the two must agree.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string read_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(KernelSizes, TheDocsStateWhatTheBuildMeasures) {
  const std::string built = read_text(IPS_BUILD_DIR "/kernel_sizes.md");
  ASSERT_NE(built.find("| `DESKTOP.BIN` | "), std::string::npos) << "the build wrote no sizes";
  EXPECT_EQ(read_text(IPS_SOURCE_DIR "/docs/sizes.md"), built)
      << "docs/sizes.md is out of date: cmake --build build-test --target kernel_sizes_doc";
}

}  // namespace
