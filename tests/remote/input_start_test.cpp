// Recall and Ctrl-End on the remote kernel, whose input starts at 0x380
// below its status rows: they keep to its input and leave the rows alone.
#include <cstdlib>
#include <sstream>

#include "remote/station.h"

namespace {

using namespace station;

// keys is pasted into a shell command as the format of printf, which turns the \n in it into line
// ends. A % or a single quote in keys would therefore break the command.
struct InputStartCase {
  const char* what;
  const char* keys;
  const char* option;
  const char* output;     // row 12, the line's output
  const char* input;      // row 14, where the remote's input starts
};

// Rows are 64 characters wide, so the start 0x380 is 14 * 64, row 14. The last case moves it to
// #0300, or 12 * 64, so Ctrl-End clears from row 12 on and takes the output 3 with it.
TEST(RemoteInput, RecallAndClearKeepToTheKernelsInput) {
  const InputStartCase cases[] = {
      {"PgUp recalls into the remote's input row", "1 2 + .\\n{PgUp}", "", "3", "1 2 + ."},
      {"Ctrl-End (scan 0x75) empties only the input", "1 2 + .\\n{PgUp}{scan:75}", "", "3", ""},
      {"--input-start names another start", "1 2 + .\\n{PgUp}{scan:75}", "--input-start=#0300", "", ""},
  };
  for (const InputStartCase& c : cases) {
    TempDir tmp;
    fs::copy_file(build_dir / "run/remote/QUILLON.CFG", tmp.path / "QUILLON.CFG");
    fs::copy_file(build_dir / "run/remote/REMOTE.BIN", tmp.path / "REMOTE.BIN");
    const std::string cmd = "cd '" + tmp.path.string() + "' && printf '" + c.keys + "' | timeout 30 '" +
                            quillon.string() + "' " + c.option +
                            " --keys - --until-idle --max-ticks 1000 --print-screen >out.txt 2>err.txt";
    // A pipeline's status is that of its last command, here timeout, which returns 124 if quillon
    // is still running after 30 seconds.
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    ASSERT_EQ(WEXITSTATUS(status), 0) << c.what << ": " << read_file(tmp.path / "err.txt");
    std::vector<std::string> rows;
    std::istringstream out(read_file(tmp.path / "out.txt"));
    for (std::string row; std::getline(out, row);) rows.push_back(row);
    ASSERT_GE(rows.size(), 16u) << c.what;
    // The screen is the last 16 lines printed, so s[n] is row n whatever came before it.
    const std::vector<std::string> s(rows.end() - 16, rows.end());
    std::string shown;
    for (const std::string& r : s) shown += r + "\n";
    // rfind with position 0 matches at the start only, so this tests for a prefix.
    EXPECT_EQ(s[8].rfind("frames 0", 0), 0u) << c.what << ": the status rows stay\n" << shown;
    EXPECT_EQ(s[11], "IPS remote kernel 1.0 for quillon") << c.what << "\n" << shown;
    EXPECT_EQ(s[12], c.output) << c.what << "\n" << shown;
    EXPECT_EQ(s[14], c.input) << c.what << "\n" << shown;
  }
}

}  // namespace
