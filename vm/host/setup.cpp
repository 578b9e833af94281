/*
 * Fills a working directory with the configuration, the kernels and the examples, leaving alone
 * names that are already taken there. find_setup_source decides where the files come from and
 * fills a SetupSource; set_up_directory turns that into a list of copies and carries them out in
 * order. Both return false with the reason in error. Directory listings use error codes, so a
 * directory that cannot be opened yields no names instead of an exception.
 */
#include "vm/host/setup.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "common/text.h"
#include "vm/backends/host_io.h"

namespace fs = std::filesystem;

namespace {

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// The regular files of dir, in byte order of their names; with an
// extension given, only those whose extension matches it in any case.
std::vector<fs::path> files_of(const std::string& dir, const std::string& extension = "") {
  // The caller gives the extension in upper case with its dot, as ".BIN", because only the file's
  // own extension is converted before the compare.
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_file(it->path())) continue;
    if (!extension.empty() && upper_case(it->path().extension().string()) != extension) continue;
    found.push_back(it->path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// quillon finds files in any letter case, so a user's quillon.cfg is the
// QUILLON.CFG of that directory and must not get a twin.
bool taken_in_any_case(const std::string& dir, const std::string& name) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (upper_case(it->path().filename().string()) == upper_case(name)) return true;
  return false;
}

// Both "work" and "work/" give "work/QUILLON.CFG".
std::string join(const std::string& dir, const std::string& name) {
  return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

bool find_setup_source(SetupSource& source, std::string& error) {
  const fs::path program = host_program_path();
  const fs::path bin = program.parent_path();
  // Normalized as text only: /usr/bin with ../share/quillon becomes /usr/share/quillon.
  const fs::path data = (bin / IPS_DATA_FROM_BIN).lexically_normal();
  if (is_file(data / "setup" / "QUILLON.CFG")) {
    source = {(data / "setup" / "QUILLON.CFG").string(), data.string(), (data / "examples").string()};
    return true;
  }
  std::error_code ec;
  // equivalent compares the directories themselves, not their spelling, so a symbolic link to the
  // build tree still matches; with ec, a missing path gives false.
  if (!program.empty() && fs::equivalent(bin, IPS_BUILD_PROGRAM_DIR, ec) &&
      is_file(fs::path(IPS_BUILD_RUN_DIR) / "QUILLON.CFG")) {
    source = {IPS_BUILD_RUN_DIR "/QUILLON.CFG", IPS_BUILD_RUN_DIR, IPS_SOURCE_EXAMPLES};
    return true;
  }
  error = "cannot find the kernels to set up: " + (data / "setup" / "QUILLON.CFG").string() +
          " is missing (quillon installs it with \"cmake --install\")";
  return false;
}

bool set_up_directory(const std::string& dir, const SetupSource& source, std::FILE* out, std::string& error) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  // An existing directory is no error for create_directories, so set-up can be repeated on it.
  if (ec || !fs::is_directory(dir, ec)) {
    error = "cannot make the directory " + dir + ": " + (ec ? ec.message() : "a file of that name is in the way");
    return false;
  }
  // The order matters when two sources share a name: the earlier entry is written and the later
  // one is reported as kept.
  std::vector<std::pair<std::string, std::string>> copies;  // from, name in dir
  copies.emplace_back(source.config, "QUILLON.CFG");
  for (const fs::path& p : files_of(source.kernels, ".BIN")) copies.emplace_back(p.string(), p.filename().string());
  // The IPS-X kernel loads its cross-compiler from this source at boot.
  if (const fs::path xcomp = fs::path(source.kernels) / "XCOMP.IPS"; is_file(xcomp))
    copies.emplace_back(xcomp.string(), "XCOMP.IPS");
  for (const fs::path& p : files_of(source.examples)) copies.emplace_back(p.string(), p.filename().string());
  for (const auto& [from, name] : copies) {
    const std::string to = join(dir, name);
    // The directory is read again for each file, so names written earlier in this loop count as
    // taken too.
    CopyOutcome done = taken_in_any_case(dir, name) ? CopyOutcome::kept : host_copy_new_file(from, to, error);
    // Files already written stay; a second run keeps them and goes on with the rest.
    if (done == CopyOutcome::failed) return false;
    if (done == CopyOutcome::copied) std::fprintf(out, "Wrote %s\n", to.c_str());
    else std::fprintf(out, "Kept %s: a file of that name is already there\n", to.c_str());
  }
  std::fprintf(out, "Start quillon there: cd %s && quillon\n", dir.c_str());
  return true;
}
