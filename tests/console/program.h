// The built quillon run on small kernels that the tests write, headless
// through a shell and in a real terminal through tmux.
#pragma once

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sanitizers.h"
#include "support/files.h"

namespace console_test {

namespace fs = std::filesystem;

inline std::string quillon_path() { return std::string(IPS_BUILD_DIR) + "/vm/host/quillon"; }

// Threaded code from BOOT_ADDR: each cell the address of a word's code
// field; `words` are (code field address, code) pairs.
inline std::vector<std::uint8_t> kernel(const std::string& top_row, const std::vector<std::uint16_t>& cells,
                                        const std::vector<std::pair<std::uint16_t, std::uint8_t>>& words) {
  std::vector<std::uint8_t> img(0x520, ' ');
  for (std::size_t i = 0; i < top_row.size(); ++i) img[i] = static_cast<std::uint8_t>(top_row[i]);
  auto put = [&img](std::size_t a, std::uint16_t v) {
    img[a] = static_cast<std::uint8_t>(v);
    img[a + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  for (std::size_t i = 0; i < cells.size(); ++i) put(0x400 + 2 * i, cells[i]);
  for (auto [a, code] : words) put(a, code);
  return img;
}

// Waits for input in an idle loop: idle hint, a byte read of INPUT_READY
// (which lets the tick timer see time pass), drop, jump back.
inline std::vector<std::uint8_t> idle_kernel() {
  return kernel("IPS TEST KERNEL", {0x500, 0x504, 0x042E, 0x506, 0x508, 0x502, 0x0400},
                {{0x500, 65}, {0x502, 12}, {0x504, 10}, {0x506, 6}, {0x508, 13}});
}

// The same loop without the idle hint: a kernel from before it existed.
inline std::vector<std::uint8_t> polling_kernel() {
  return kernel("IPS POLLING KERNEL", {0x504, 0x042E, 0x506, 0x508, 0x502, 0x0400},
                {{0x502, 12}, {0x504, 10}, {0x506, 6}, {0x508, 13}});
}

// Jumps to itself: no byte is ever read, so no tick ever comes.
inline std::vector<std::uint8_t> spin_kernel() { return kernel("SPIN", {0x502, 0x0400}, {{0x502, 12}}); }

// A directory with QUILLON.CFG naming KERNEL.BIN, removed at the end.
struct Workdir {
  support::TempDir tmp{"quillon-console"};
  fs::path dir = tmp.path;
  explicit Workdir(const std::vector<std::uint8_t>& kernel_bytes) {
    write("KERNEL.BIN", std::string(kernel_bytes.begin(), kernel_bytes.end()));
    write("QUILLON.CFG", "DESKTOP-KERNAL-BIN=KERNEL.BIN\r\n");
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  void write(const std::string& name, const std::string& text) const { support::write_file(dir / name, text); }
  std::string read(const std::string& name) const { return support::read_file(dir / name); }
};

struct ShellRun {
  int status = -1;
  std::string output;  // standard output and standard error
};

// Runs a shell command in `dir`, the way a user types it.
inline ShellRun shell(const fs::path& dir, const std::string& command) {
  std::string line = "cd '" + dir.string() + "' && { " + command + " ; } 2>&1";
  ShellRun r;
  FILE* p = popen(line.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) r.output.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace console_test
