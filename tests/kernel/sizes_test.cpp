// docs/sizes.md states the kernels' sizes; the build measures them again
// from the sources it compiles, and the two must agree. The figures that the
// docs give of the kernels at boot come from a run of each kernel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "support/files.h"

namespace {

TEST(KernelSizes, TheDocsStateWhatTheBuildMeasures) {
  const std::string built = support::read_file(IPS_BUILD_DIR "/kernel_sizes.md");
  ASSERT_NE(built.find("| `DESKTOP.BIN` | "), std::string::npos) << "the build wrote no sizes";
  EXPECT_EQ(support::read_file(IPS_SOURCE_DIR "/docs/sizes.md"), built)
      << "docs/sizes.md is out of date: cmake --build build-test --target kernel_sizes_doc";
}

// HIER of the kernel chosen by `switches` right after its boot, as quillon
// in the run directory shows it; -1 when it shows none.
long hier_at_boot(const std::string& switches) {
  const support::ShellRun r = support::shell("cd " + support::quoted(IPS_BUILD_DIR "/run") + " && " +
                                             support::quoted(IPS_BUILD_DIR "/vm/host/quillon") + " " + switches +
                                             " -e 'HIER U. CR' --max-ticks 20000 </dev/null 2>&1");
  long hier = -1;
  if (r.status != 0 || std::sscanf(r.output.c_str(), "%ld", &hier) != 1) ADD_FAILURE() << switches << ": " << r.output;
  return hier;
}

std::string hex(long a) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%04lX", a);
  return buf;
}

// "about N KiB" (or KB) as the docs round a number of bytes.
std::string about(long bytes, long unit) {
  return "about " + std::to_string(std::lround(static_cast<double>(bytes) / static_cast<double>(unit))) +
         (unit == 1024 ? " KiB" : " KB");
}

void expect_says(const std::string& doc, const std::string& text) {
  const std::string body = support::read_file(IPS_SOURCE_DIR "/docs/" + doc);
  EXPECT_NE(body.find(text), std::string::npos) << "docs/" << doc << " does not say: " << text;
}

// The desktop kernel's dictionary for the user's words runs from HIER at
// boot to #D7FF.
TEST(BootFigures, TheDocsStateTheDesktopKernelsFreeDictionary) {
  const long hier = hier_at_boot("");
  ASSERT_GT(hier, 0);
  const long free_bytes = 0xD800 - hier;
  expect_says("ips.md", "(" + about(free_bytes, 1024) + " free at boot;");
  expect_says("kernel.md", "the dictionary that grows at run time, " + about(free_bytes, 1024) + " free at boot;");
}

// The IPS-X kernel's boot loads the compiler from XCOMP.IPS at #B000; the
// user's words have the rest up to #E0FF.
TEST(BootFigures, TheDocsStateWhereTheIpsXCompilerEnds) {
  const long hier = hier_at_boot("/X");
  ASSERT_GT(hier, 0xB000);
  const long compiler = hier - 0xB000, user = 0xE100 - hier;
  expect_says("ips-x.md", "| `#B000-" + hex(hier - 1) + "` | the cross-compiler with the listing, loaded from "
                          "`XCOMP.IPS` at boot (" + std::to_string(compiler) + " bytes) |");
  expect_says("ips-x.md", "| `" + hex(hier) + "-#E0FF` | the rest of the run-time dictionary: the user's words (" +
                              std::to_string(user) + " bytes;");
  expect_says("ips-x.md", "the user's " + std::to_string(user) + " bytes of dictionary");
  expect_says("ips-x.md", "threaded code takes " + about(compiler, 1000) + " (the memory map gives its bytes)");
}

}  // namespace
