// The driver of brandle: start-up, the main loop over the token handlers, the
// end checks and the two output files.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "xcomp/compiler.h"

inline constexpr std::string_view brandle_banner =
    "brandle: IPS-X Cross Compiler Assembler Version 1.0.2";
inline constexpr std::string_view brandle_version = "1.0.2";

// The name of the outputs without extension: the file name cut before its
// first ".".
Text base_name_of(std::string_view file_name);

// Compiles the source already given to c.reader; true when it passed the end
// checks.
bool compile_source(Compiler& c);

struct RunResult {
  int exit_code = 0;
  Text failure;          // the fail message, empty after success
  std::string console;   // what was written, when out was null
};

// The whole run for one command-line file name, without the final wait for
// Enter. Console text goes to out, or into the result when out is null.
RunResult run_brandle(std::string_view file_name, std::FILE* out);
