// A scratch directory for one test, with small file helpers.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include "support/files.h"

namespace fs = std::filesystem;

using support::read_file;
using support::write_file;



class Scratch : public ::testing::Test {
 protected:
  std::optional<support::TempDir> scratch;
  fs::path dir;
  fs::path old_cwd;

  // A new directory each time (the one before goes).
  void SetUp() override {
    scratch.emplace();
    dir = scratch->path;
    ASSERT_FALSE(dir.empty()) << "no temporary directory";
    old_cwd = fs::current_path();
  }
  void TearDown() override { fs::current_path(old_cwd); }
  // Makes the scratch directory the current one (restored afterwards).
  void enter() { fs::current_path(dir); }
};
