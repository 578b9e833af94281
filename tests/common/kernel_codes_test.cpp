// The kernels name the machine's codes by number (N RCODE name): every
// number they use must be a code of the list, so a row that moves or goes
// cannot leave the kernels naming another code without a failing test. (A
// code the kernels do not use yet needs no declaration.)
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "common/codes.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

struct Declared {
  std::string file;
  int line;
  std::string name;
};

// N RCODE name at the start of a line, in every kernel source.
std::multimap<int, Declared> declared_codes(const fs::path& file) {
  std::multimap<int, Declared> found;
  const std::regex declaration(R"(^([0-9]+) RCODE (\S+))");
  std::istringstream lines(support::read_file(file));
  std::string text;
  for (int n = 1; std::getline(lines, text); ++n) {
    std::smatch m;
    if (std::regex_search(text, m, declaration))
      found.emplace(std::stoi(m[1]), Declared{file.filename().string(), n, m[2]});
  }
  return found;
}

std::set<int> list_numbers() {
  std::set<int> numbers;
  for (const CodeRow& r : code_rows) numbers.insert(r.number);
  return numbers;
}

TEST(KernelCodes, EveryNumberAKernelDeclaresIsACodeOfTheList) {
  const std::set<int> numbers = list_numbers();
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(IPS_SOURCE_DIR "/kernels")) {
    if (entry.path().extension() != ".ips") continue;
    ++files;
    for (const auto& [number, d] : declared_codes(entry.path()))
      EXPECT_TRUE(numbers.count(number)) << d.file << ":" << d.line << ": " << number << " RCODE " << d.name
                                         << ": no row of common/codes.h has code " << number;
  }
  EXPECT_GT(files, 3);
}

// One number, one name in the shared file that every kernel starts with.
TEST(KernelCodes, TheSharedMachineFileDeclaresEachCodeOnce) {
  const auto declared = declared_codes(IPS_SOURCE_DIR "/kernels/shared/machine.ips");
  EXPECT_GT(declared.size(), 50u);
  for (auto it = declared.begin(); it != declared.end(); it = declared.upper_bound(it->first))
    EXPECT_EQ(declared.count(it->first), 1u) << "code " << it->first << " is declared more than once";
}

}  // namespace
