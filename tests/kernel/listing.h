// The desktop kernel's listing and name tables, as the tests read them:
// the words brandle's listing names, and the names of a table's parts in an
// image.
#pragma once

#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
#include "kernel/session.h"

namespace kernel_test {

// The words of the listing's summary, oldest first: name and code field address.
inline std::vector<std::pair<std::string, unsigned>> listed_words() {
  std::istringstream log(read_file(run_dir / "DESKTOP.LOG"));
  const std::regex summary_line(R"(^#([0-9A-F]{4})  #[0-9A-F]{4}  \[(.*)\]\r?$)");
  std::vector<std::pair<std::string, unsigned>> words;
  for (std::string l; std::getline(log, l);) {
    std::smatch m;
    if (!std::regex_match(l, m, summary_line)) continue;
    const auto cfa = static_cast<unsigned>(std::stoul(m[1], nullptr, 16));
    if (!words.empty() && cfa <= words.back().second) break;  // the detailed listing begins again
    words.emplace_back(m[2], cfa);
  }
  return words;
}

// The names of the table in the kernel image: its parts, each linked to the
// one before it, the oldest first.
inline std::vector<std::string> table_names(const std::string& image, unsigned table_var_cfa) {
  auto byte = [&](unsigned a) { return static_cast<unsigned char>(image.at(a)); };
  auto word = [&](unsigned a) { return byte(a) | byte(a + 1) << 8; };
  std::vector<unsigned> parts;
  for (unsigned part = word(table_var_cfa + 2); part != 0 && parts.size() < 100; part = word(part))
    parts.insert(parts.begin(), part);
  std::vector<std::string> names;
  for (unsigned part : parts)
    for (unsigned a = part + 2; byte(a) != 0; a += 1 + byte(a)) names.push_back(image.substr(a + 1, byte(a)));
  return names;
}

// The code field address of a word of the listing, 0 for none.
inline unsigned listed_cfa(const std::string& name) {
  for (const auto& [n, cfa] : listed_words())
    if (n == name) return cfa;
  return 0;
}

}  // namespace kernel_test
