// The file tests' machine, and a small disk.
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/machine.h"
#include "vm/host/files.h"

namespace fs = std::filesystem;

using support::read_file;
using support::write_file;

using support::RuntimeError;
using support::text_area;

// The shared machine (tests/support) with every code bound, in a directory
// of its own.
struct FileMachine : support::MachineFixture {
  FileMachine() : MachineFixture(setup()) {}
  static support::MachineSetup setup() {
    support::MachineSetup s;
    s.own_directory = true;
    s.codes = support::Codes::all;
    return s;
  }
  // The cells on the stack, deepest first; empties it.
  std::vector<Cell> stack() { return take_stack(); }
};

// A 64 KiB file system of its own, where the tests may mount one (as root):
// a real full disk, since the file words refuse devices such as /dev/full.
struct SmallDisk {
  fs::path dir;
  bool mounted = false;
  explicit SmallDisk(fs::path where = fs::absolute("SMALL")) : dir(std::move(where)) {
    fs::create_directory(dir);
    mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~SmallDisk() {
    if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
  }
};
