#include "vm/host/setup.h"

#include <algorithm>
#include <cinttypes>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <system_error>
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
std::vector<fs::path> files_of(const fs::path& dir, const std::string& extension = "") {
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
// QUILLON.CFG of that directory and must not get a twin: the entry of dir
// that matches name in any case (an exact match wins), empty when none.
std::string entry_in_any_case(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  if (fs::symlink_status(dir / name, ec).type() != fs::file_type::not_found) return name;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (upper_case(it->path().filename().string()) == upper_case(name)) return it->path().filename().string();
  return "";
}

bool read_whole(const fs::path& p, std::string& bytes) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// FNV-1a: enough to tell whether a file is still the one setup wrote.
std::uint64_t checksum(const std::string& bytes) {
  std::uint64_t h = 0xcbf29ce484222325u;
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3u;
  return h;
}

// The record of what setup wrote, one "CHECKSUM NAME" a line, the name
// relative to the directory set up (remote/REMOTE.BIN).
constexpr const char* record_name = "QUILLON.SUM";
using Record = std::map<std::string, std::uint64_t>;

Record read_record(const fs::path& dir) {
  Record r;
  std::string text;
  if (!read_whole(dir / record_name, text)) return r;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t blank = line.find(' ');
    if (blank != 16) continue;
    std::uint64_t sum = 0;
    if (std::sscanf(line.c_str(), "%16" SCNx64, &sum) != 1) continue;
    r[line.substr(17)] = sum;
  }
  return r;
}

std::string record_text(const Record& r) {
  std::string text;
  char sum[17];
  for (const auto& [name, value] : r) {
    std::snprintf(sum, sizeof sum, "%016" PRIx64, value);
    text += std::string(sum) + " " + name + "\n";
  }
  return text;
}

struct Copy {
  fs::path from;
  std::string name;  // in the directory set up, "remote/REMOTE.BIN" for a file in a subdirectory
};

// The kernels of dir with their sources, the cross-compiler's source and,
// besides, the configuration.
void add_kernels(std::vector<Copy>& copies, const fs::path& from, const std::string& to) {
  const std::string prefix = to.empty() ? "" : to + "/";
  if (is_file(from / "QUILLON.CFG")) copies.push_back({from / "QUILLON.CFG", prefix + "QUILLON.CFG"});
  for (const fs::path& p : files_of(from, ".BIN")) {
    copies.push_back({p, prefix + p.filename().string()});
    // The source beside a kernel: XCOMPILE and brandle compile it again.
    fs::path source = p;
    source.replace_extension(".IPS");
    if (is_file(source)) copies.push_back({source, prefix + source.filename().string()});
  }
  // The IPS-X kernel loads its cross-compiler from this source at boot.
  if (is_file(from / "XCOMP.IPS")) copies.push_back({from / "XCOMP.IPS", prefix + "XCOMP.IPS"});
}

void add_examples(std::vector<Copy>& copies, const fs::path& from, const std::string& to) {
  const std::string prefix = to.empty() ? "" : to + "/";
  for (const fs::path& p : files_of(from)) copies.push_back({p, prefix + p.filename().string()});
}

}  // namespace

bool find_setup_source(SetupSource& source, std::string& error) {
  const fs::path program = host_program_path();
  const fs::path bin = program.parent_path();
  const fs::path data = (bin / IPS_DATA_FROM_BIN).lexically_normal();
  if (is_file(data / "QUILLON.CFG") && fs::is_directory(data / "examples")) {
    source = {data.string(), (data / "examples").string()};
    return true;
  }
  std::error_code ec;
  if (!program.empty() && fs::equivalent(bin, IPS_BUILD_PROGRAM_DIR, ec) &&
      is_file(fs::path(IPS_BUILD_RUN_DIR) / "QUILLON.CFG")) {
    source = {IPS_BUILD_RUN_DIR, IPS_SOURCE_EXAMPLES};
    return true;
  }
  error = "cannot find the kernels to set up: " + (data / "QUILLON.CFG").string() +
          " is missing (quillon installs it with \"cmake --install\")";
  return false;
}

bool set_up_directory(const std::string& dir, const SetupSource& source, std::FILE* out, std::string& error) {
  std::vector<Copy> copies;
  const fs::path data = source.kernels;
  add_kernels(copies, data, "");
  add_examples(copies, source.examples, "");
  // The two ends of the link run in directories of their own, whose
  // QUILLON.CFG sets up the serial port; the operator end sends examples.
  for (const char* end : {"remote", "operator"}) add_kernels(copies, data / end, end);
  add_examples(copies, source.examples, "operator");

  std::error_code ec;
  const fs::path root = dir;
  for (const fs::path& d : {root, root / "remote", root / "operator"}) {
    fs::create_directories(d, ec);
    if (ec || !fs::is_directory(d, ec)) {
      error = "cannot make the directory " + d.string() + ": " + (ec ? ec.message() : "a file of that name is in the way");
      return false;
    }
  }
  // Where each file goes, in the letter case already there.
  std::vector<std::string> targets;
  for (const Copy& c : copies) {
    const fs::path name(c.name);
    const fs::path sub = root / name.parent_path();
    std::string found = entry_in_any_case(sub, name.filename().string());
    const fs::path to = sub / (found.empty() ? name.filename().string() : found);
    // A link that leads nowhere would be kept, and quillon could not read it.
    if (!found.empty() && fs::is_symlink(to, ec) && !fs::exists(to, ec)) {
      error = to.string() + " is a link to " + fs::read_symlink(to, ec).string() +
              ", which does not exist: remove it or make it name a file, then run quillon --setup again";
      return false;
    }
    targets.push_back(found.empty() ? "" : to.string());
  }

  const Record before = read_record(root);
  Record after;
  for (std::size_t i = 0; i < copies.size(); ++i) {
    const Copy& c = copies[i];
    const std::string to = targets[i].empty() ? (root / c.name).string() : targets[i];
    std::string bytes;
    if (!read_whole(c.from, bytes)) {
      error = "cannot read " + c.from.string();
      return false;
    }
    if (targets[i].empty()) {
      const CopyOutcome done = host_copy_new_file(c.from.string(), to, error);
      if (done == CopyOutcome::failed) return false;
      if (done == CopyOutcome::copied) {
        after[c.name] = checksum(bytes);
        std::fprintf(out, "Wrote %s\n", to.c_str());
        continue;
      }
    }
    std::string there;
    const bool plain = is_file(to) && !fs::is_symlink(to, ec) && read_whole(to, there);
    const auto recorded = before.find(c.name);
    if (plain && there == bytes) {
      if (recorded != before.end()) after[c.name] = recorded->second;
      continue;  // already the installed file
    }
    if (plain && recorded != before.end() && checksum(there) == recorded->second) {
      // An earlier setup wrote it and nobody changed it since: the new one
      // takes its place.
      const std::string why = host_write_file(to, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      if (!why.empty()) {
        error = "cannot write " + to + ": " + why;
        return false;
      }
      after[c.name] = checksum(bytes);
      std::fprintf(out, "Replaced %s: an earlier setup wrote it and it was not changed since\n", to.c_str());
      continue;
    }
    if (recorded != before.end()) {
      after[c.name] = recorded->second;
      std::fprintf(out, "Kept %s: changed since an earlier setup wrote it (the installed one is %s)\n", to.c_str(),
                   c.from.c_str());
    } else {
      std::fprintf(out, "Kept %s: a file of that name is already there (the installed one is %s)\n", to.c_str(),
                   c.from.c_str());
    }
  }
  const std::string text = record_text(after);
  const std::string record_path = (root / record_name).string();
  if (const std::string why =
          host_write_file(record_path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
      !why.empty()) {
    error = "cannot write " + record_path + ": " + why;
    return false;
  }
  std::fprintf(out, "Start quillon there: cd %s && quillon\n", dir.c_str());
  std::fprintf(out,
               "The remote kernel and its operator end: cd %s/remote && quillon --com1 DEV, and"
               " cd %s/operator && quillon --com1 DEV, DEV being each one's end of the line\n",
               dir.c_str(), dir.c_str());
  return true;
}
