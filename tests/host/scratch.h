// A scratch directory for one test, with small file helpers.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include "support/files.h"

namespace fs = std::filesystem;

using support::read_file;
using support::write_file;



class Scratch : public ::testing::Test {
 protected:
  support::TempDir scratch;
  const fs::path& dir = scratch.path;
  fs::path old_cwd;

  // A new directory each time (the one before goes).
  void SetUp() override {
    scratch.renew();
    ASSERT_FALSE(dir.empty()) << "no temporary directory";
    old_cwd = fs::current_path();
  }
  void TearDown() override { fs::current_path(old_cwd); }
  // Makes the scratch directory the current one (restored afterwards).
  void enter() { fs::current_path(dir); }
};
