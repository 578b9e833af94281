#include "vm/pc/dos_names.h"

// First cut: separators only. Case-insensitive matching and drive letters
// come with the full mapping.
static std::optional<std::string> to_host(const Text& dos_name) {
  if (dos_name.empty() || dos_name.find('\0') != Text::npos) return std::nullopt;
  std::string p = dos_name;
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

std::optional<std::string> dos_resolve_existing(const Text& dos_name) { return to_host(dos_name); }
std::optional<std::string> dos_resolve_for_create(const Text& dos_name) { return to_host(dos_name); }
