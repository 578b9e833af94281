// The kernels name the machine's codes by number (N RCODE name): every
// number they use must be a code of the list, so a row that moves or goes
// cannot leave the kernels naming another code without a failing test, and
// the shared machine file gives each code the name of the list's kernel-name
// column. (A code the kernels do not use yet needs no declaration.)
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

// The name a declaration gives the word once the kernel has booted: brandle's
// keywords are declared under stand-ins with a leading _.
std::string booted_name(const std::string& declared) {
  return declared.size() > 1 && declared[0] == '_' ? declared.substr(1) : declared;
}

// Declarations of a word that uses a code for data of its own, not the
// code's word: their names are not the code's.
bool names_data(int number, const std::string& name) {
  return number == 3 && name == "$CCODES";  // the compiler's table of code words, a variable
}

TEST(KernelCodes, TheSharedMachineFileNamesEachCodeAsTheListDoes) {
  const auto declared = declared_codes(IPS_SOURCE_DIR "/kernels/shared/machine.ips");
  for (const CodeRow& r : code_rows) {
    bool found = false;
    for (auto [it, end] = declared.equal_range(r.number); it != end; ++it) {
      if (names_data(r.number, it->second.name)) continue;
      found = true;
      EXPECT_EQ(booted_name(it->second.name), r.kernel_name)
          << it->second.file << ":" << it->second.line << ": " << r.number << " RCODE " << it->second.name
          << ": the kernel-name column of code " << r.number << " in common/codes.h says \"" << r.kernel_name << "\"";
    }
    EXPECT_TRUE(found || r.kernel_name.empty())
        << "code " << r.number << " (" << r.name << ") has the kernel name " << r.kernel_name
        << " in common/codes.h, but machine.ips declares no word of it";
  }
}

}  // namespace
