#include "vm/backends/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

constexpr int file_not_found = 2;
constexpr int path_not_found = 3;

bool is_separator(char c) { return c == '\\' || c == '/'; }

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_ignoring_case(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size(); ++i)
    if (b[i] == '\0' || ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return b[i] == '\0';
}

// An empty directory string is the current directory, so relative names stay relative.
std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool entry_exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of dir that the component names: the exact spelling if it
// exists, else the first entry in byte order that differs only in case.
std::optional<std::string> match_component(const std::string& dir, const std::string& component) {
  if (entry_exists(join(dir, component))) return component;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* e = ::readdir(d)) {
    if (!same_ignoring_case(component, e->d_name)) continue;
    if (!best || std::string(e->d_name) < *best) best = std::string(e->d_name);
  }
  ::closedir(d);
  return best;
}

// The host directory that a drive letter stands for.
std::string drive_directory(char letter) {
  std::string var = "QUILLON_DRIVE_";
  var += ascii_upper(letter);
  const char* dir = std::getenv(var.c_str());
  return (dir && *dir) ? std::string(dir) : std::string();
}

// The parts of the current directory below the root of the drive whose
// directory holds it (the nearest, should several), or nothing when it lies
// in none: then the current directory is the root of the current drive.
std::vector<std::string> current_directory_in_drive(std::string& drive_root) {
  std::vector<std::string> parts;
  char* here = ::realpath(".", nullptr);
  if (!here) return parts;
  const std::string cwd = here;
  std::free(here);
  std::size_t best = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string dir = drive_directory(letter);
    if (dir.empty()) continue;
    char* real = ::realpath(dir.c_str(), nullptr);
    if (!real) continue;
    std::string root = real;
    std::free(real);
    if (root.back() != '/') root += '/';
    if (cwd.size() < root.size() || cwd.compare(0, root.size(), root) != 0 || root.size() <= best) continue;
    best = root.size();
    drive_root = root;
  }
  if (best == 0) return parts;
  for (std::size_t pos = best; pos < cwd.size();) {
    std::size_t end = cwd.find('/', pos);
    if (end == std::string::npos) end = cwd.size();
    if (end > pos) parts.push_back(cwd.substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
}

}  // namespace

int dos_resolve(const Text& dos_name, DosNameUse use, std::string& host_path) {
  host_path.clear();
  if (dos_name.empty() || dos_name.find('\0') != Text::npos) return file_not_found;

  std::size_t pos = 0;
  std::string dir;
  const char first = ascii_upper(dos_name[0]);
  const bool has_drive = dos_name.size() >= 2 && first >= 'A' && first <= 'Z' && dos_name[1] == ':';
  const bool relative = !has_drive && !is_separator(dos_name[0]);
  if (has_drive) {
    dir = drive_directory(first);
    pos = 2;
  } else if (is_separator(dos_name[0])) {
    dir.assign(1, '/');
  }

  // "." stays and ".." goes up one part, as DOS has it: at the start of the
  // name (the drive's root, the host's root) ".." stays where it is, so no
  // name leads out of the directory of its drive. A name relative to the
  // current directory climbs from it to the root of the drive it lies in,
  // and no further; in no drive, the current directory is the root.
  std::vector<std::string> components;
  std::size_t climbs = 0;  // ".." above the current directory
  while (pos < dos_name.size()) {
    std::size_t end = pos;
    while (end < dos_name.size() && !is_separator(dos_name[end])) ++end;
    const std::string part = dos_name.substr(pos, end - pos);
    if (part == "..") {
      if (!components.empty()) components.pop_back();
      else ++climbs;
    } else if (!part.empty() && part != ".") {
      components.push_back(part);
    }
    pos = end + 1;
  }
  if (climbs > 0 && relative) {
    std::string drive_root;
    std::vector<std::string> here = current_directory_in_drive(drive_root);
    if (!here.empty()) {
      here.resize(here.size() - std::min(climbs, here.size()));
      dir = drive_root;
      components.insert(components.begin(), here.begin(), here.end());
    }
  }

  if (components.empty()) {
    if (use == DosNameUse::create) return path_not_found;
    host_path = dir.empty() ? "." : dir;
    return 0;
  }

  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    auto found = match_component(dir, components[i]);
    if (!found) return path_not_found;
    dir = join(dir, *found);
    if (!is_directory(dir)) return path_not_found;
  }

  const std::string& last = components.back();
  auto found = match_component(dir, last);
  if (!found) {
    if (use == DosNameUse::existing) return file_not_found;
    if (!dir.empty() && !is_directory(dir)) return path_not_found;
    host_path = join(dir, last);
    return 0;
  }
  host_path = join(dir, *found);
  return 0;
}

std::optional<std::string> dos_resolve_existing(const Text& dos_name) {
  std::string path;
  if (dos_resolve(dos_name, DosNameUse::existing, path) != 0) return std::nullopt;
  return path;
}

std::optional<std::string> dos_resolve_for_create(const Text& dos_name) {
  std::string path;
  if (dos_resolve(dos_name, DosNameUse::create, path) != 0) return std::nullopt;
  return path;
}
