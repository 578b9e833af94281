// Headless sessions on the built desktop kernel and the built quillon: a key
// script types the input, --max-ticks ends the run, the Image dump shows the
// IPS screen.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>
#include "support/files.h"
#include "support/ips_screen.h"

namespace fs = std::filesystem;

// Not in an anonymous namespace: the test files share one Session fixture.
namespace kernel_test {

using support::read_file;
using support::write_file;

inline const fs::path run_dir = IPS_BUILD_DIR "/run";
inline const std::string quillon = IPS_BUILD_DIR "/vm/host/quillon";



// The IPS screen after a session.
using support::Screen;

class Session : public ::testing::Test {
 protected:
  support::TempDir scratch{"kernel-test"};
  const fs::path& dir = scratch.path;

  // A new directory each time (the one before goes).
  void SetUp() override {
    scratch.renew();
    ASSERT_FALSE(dir.empty()) << "no temporary directory";
    fs::copy_file(run_dir / "DESKTOP.BIN", dir / "DESKTOP.BIN");
    for (const char* e : {"sieve.ips", "clock.ips", "terminal.ips"})
      fs::copy_file(fs::path(IPS_SOURCE_DIR) / "examples" / e, dir / e);
    write_file(dir / "QUILLON.CFG", "DESKTOP-KERNAL-BIN=DESKTOP.BIN\r\n");
  }
  // The lines as one key script without waits: each goes in once the
  // kernel has finished the one before.
  Screen run(const std::vector<std::string>& lines, int ticks = 400) {
    std::string keys;
    for (const std::string& l : lines) keys += l + "\n";
    return run_script(keys, ticks);
  }
  // A key script as it stands, in counted time (NOBIOS) or in real time,
  // with further options of quillon.
  Screen run_script(const std::string& keys, int ticks, bool counted_time = true, const std::string& options = "") {
    write_file(dir / "keys.txt", keys);
    const std::string cmd = "cd '" + dir.string() + "' && '" + quillon + "'" + (counted_time ? " /NOBIOS" : "") +
                            " --headless --keys keys.txt --max-ticks " + std::to_string(ticks) + " " + options +
                            " --dump-image image.bin --dump-video video.bin </dev/null >quillon.log 2>&1";
    const int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(dir / "quillon.log");
    Screen s{read_file(dir / "image.bin").substr(0, 1024)};
    EXPECT_EQ(s.bytes.size(), 1024u);
    return s;
  }
};

using Cells = std::vector<std::string>;

// The display shows the depth and at most the top eight cells.
inline Cells with_depth(const Cells& cells) {
  Cells r{std::to_string(cells.size()) + ":"};
  r.insert(r.end(), cells.size() > 8 ? cells.end() - 8 : cells.begin(), cells.end());
  return r;
}

// A test name made of the letters and digits of a case's description.
inline std::string case_name(const std::string& what) {
  std::string n;
  for (char ch : what) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return n;
}

}  // namespace kernel_test

using namespace kernel_test;
