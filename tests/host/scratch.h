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
  fs::path dir;
  fs::path old_cwd;

  void SetUp() override {
    char tmpl[] = "/tmp/quillon-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    old_cwd = fs::current_path();
  }
  void TearDown() override {
    fs::current_path(old_cwd);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir);
  }
  // Makes the scratch directory the current one (restored afterwards).
  void enter() { fs::current_path(dir); }
};
