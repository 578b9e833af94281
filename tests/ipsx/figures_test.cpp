// docs/ips-x.md gives what the desktop kernel's source takes of the IPS-X
// kernel's limits: the bytes of its names and macros in the name tables,
// and the macro text it expands. A compile of it at the kernel's prompt
// measures them: the names grow up from #8E00 to XNTOP, the macros down
// from #B000 to XMBOT, and XEXH:XEXL counts the text expanded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "ipsx/run.h"

namespace {

using namespace ipsx_test;

// "about N KB", N the bytes in thousands, rounded.
std::string about_kb(long bytes) {
  return "about " + std::to_string(std::lround(static_cast<double>(bytes) / 1000.0)) + " KB";
}

TEST(IpsXFigures, TheDocsStateWhatTheDesktopSourceTakes) {
  const support::TempDir scratch("ipsx-figures");
  ASSERT_FALSE(scratch.path.empty());
  for (const char* f : {"IPSX.BIN", "XCOMP.IPS", "DESKTOP.IPS"}) fs::copy_file(run_dir / f, scratch / f);
  write_file(scratch / "QUILLON.CFG", "IPSX-KERNAL-BIN=IPSX.BIN\r\nDEFAULT-KERNAL=2\r\n");
  write_file(scratch / "measure.ips",
             "S\" DESKTOP.IPS \" XCOMPILE\nXNTOP @ #8E00 - U. #B000 XMBOT @ - U. XEXH @ U. XEXL @ U. CR\n");
  // A bound of 20 s in ticks: the compile takes a few.
  const support::ShellRun r = support::shell("cd " + support::quoted(scratch.path.string()) + " && " +
                                             support::quoted(quillon) + " measure.ips --max-ticks 1000 </dev/null 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_NE(r.output.find("Assembly Complete."), std::string::npos) << r.output;
  long names = -1, macros = -1, high = -1, low = -1;
  ASSERT_EQ(std::sscanf(r.output.substr(r.output.find("Assembly Complete.") + 18).c_str(), "%ld %ld %ld %ld", &names,
                        &macros, &high, &low),
            4)
      << r.output;
  const std::string doc = read_file(IPS_SOURCE_DIR "/docs/ips-x.md");
  const std::string tables = "(the desktop kernel's source needs " + about_kb(names + macros) + ")";
  EXPECT_NE(doc.find(tables), std::string::npos)
      << "docs/ips-x.md does not say " << tables << ": names " << names << ", macros " << macros << " bytes";
  const std::string expanded = "the desktop kernel's source expands " + about_kb(high * 65536 + low) + " |";
  EXPECT_NE(doc.find(expanded), std::string::npos) << "docs/ips-x.md does not say " << expanded;
}

}  // namespace
