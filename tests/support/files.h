// Files of a test: read whole, written whole, in a directory of the test's
// own that is removed at the end, and the output of a shell command.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace support {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Makes the directories above p.
inline void write_file(const fs::path& p, const std::string& bytes) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A new directory under /tmp, removed with everything in it (made writable
// again first, for a test that took the permissions away).
struct TempDir {
  fs::path path;  // empty when none could be made
  explicit TempDir(const std::string& prefix = "quillon-test") : prefix_(prefix) { make(); }
  ~TempDir() { remove(); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  fs::path operator/(const fs::path& name) const { return path / name; }
  // The directory goes and a new one takes its place: a fixture's SetUp
  // gives each run of it a fresh one.
  void renew() {
    remove();
    make();
  }

 private:
  std::string prefix_;
  void make() {
    std::string tmpl = "/tmp/" + prefix_ + "-XXXXXX";
    if (::mkdtemp(tmpl.data())) path = tmpl;
  }
  void remove() {
    if (path.empty()) return;
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
    path.clear();
  }
};

// What a shell command wrote to standard output (and standard error, with
// 2>&1 in it), and its exit status.
struct ShellRun {
  std::string output;
  int status = -1;
};
inline ShellRun shell(const std::string& command) {
  ShellRun r;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    r.status = ::pclose(p);
  }
  return r;
}

// The text quoted for the shell, apostrophes included.
inline std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace support
