// What the IPS-X kernel's tests share: the built programs and headless runs
// bounded by ticks.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include "support/files.h"

namespace fs = std::filesystem;

namespace ipsx_test {

using support::read_file;
using support::write_file;

inline const fs::path run_dir = IPS_BUILD_DIR "/run";
inline const std::string quillon = IPS_BUILD_DIR "/vm/host/quillon";

// With --until-idle the run ends once the kernel waits for input again, and
// the tick count is only a bound (exit code 124 when it is reached first);
// without it the run lasts the ticks given.
inline bool quillon_until_idle() {
  static const bool yes = [] {
    FILE* p = popen(("'" + quillon + "' --help 2>&1").c_str(), "r");
    std::string out;
    char buf[256];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    if (p) pclose(p);
    return out.find("--until-idle") != std::string::npos;
  }();
  return yes;
}

inline std::string run_bound(int ticks) {
  return quillon_until_idle() ? "--until-idle --max-ticks " + std::to_string(ticks * 20)
                              : "--max-ticks " + std::to_string(ticks);
}



}  // namespace ipsx_test
