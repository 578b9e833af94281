// A machine with an Image, its file slot table and all codes bound, working
// in a fresh temporary directory that it removes again.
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

#include "vm/host/files.h"
#include "vm/host/host_codes.h"
#include "vm/host/startup.h"
#include "vm/machine.h"
#include "support/files.h"

namespace fs = std::filesystem;

using support::read_file;
using support::write_file;

// What a run-time error becomes in these tests.
struct RuntimeStop {
  int number;
  std::string why;
};

inline void throw_runtime_stop(Machine&, int number, const Text& why) { throw RuntimeStop{number, why}; }

// Where test texts are placed in the Image.
constexpr Addr text_area = 0x9000;

struct FileMachine {
  OwnedMachine owner = new_machine();
  Machine& m = *owner;
  fs::path old_dir = fs::current_path();
  fs::path dir;
  Addr next_text = text_area;

  FileMachine() {
    std::string tmpl = (fs::temp_directory_path() / "quillon-files-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    fs::current_path(dir);
    Wiring w = in_process_wiring();
    w.on_runtime_error = throw_runtime_stop;
    EXPECT_EQ(wire_machine(m, w), "");
    fill_code_table(m.interp.code_table, bind_all_codes);
  }
  ~FileMachine() {
    machine_shutdown(m);
    fs::current_path(old_dir);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Puts the text into the Image and pushes its address and count.
  void push_text(const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) m.image.bytes[static_cast<Addr>(next_text + i)] = static_cast<std::uint8_t>(s[i]);
    ps_push(m.image, next_text);
    ps_push(m.image, static_cast<Cell>(s.size()));
    next_text = static_cast<Addr>(next_text + s.size() + 1);
  }
  void push(std::initializer_list<Cell> cells) {
    for (Cell c : cells) ps_push(m.image, c);
  }
  void run(int code) { dispatch(m, static_cast<Cell>(code)); }
  // The cells on the stack, deepest first; empties it.
  std::vector<Cell> stack() {
    std::vector<Cell> out;
    while (m.image.ps != PS_EMPTY) out.insert(out.begin(), ps_pop(m.image));
    return out;
  }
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
