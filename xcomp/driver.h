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

// The name of the outputs without extension: the path with its file name
// (the part after the last "/") cut before that name's first ".", so the
// outputs land beside the source; empty when the file name is empty or
// begins with ".".
std::string base_name_of(std::string_view file_name);

// Compiles the source already given to c.reader; true when it passed the end
// checks.
bool compile_source(Compiler& c);

struct RunResult {
  int exit_code = 0;
  Text failure;          // the fail message, empty after success
  std::string console;   // what was written, when out was null
  std::string diagnostics;  // the standard error lines, when err was null
};

// The whole run for one command-line file name, without the final wait for
// Enter and without the line end of the success line. Console text goes to
// out and the lines for standard error to err, or into the result where
// these are null.
RunResult run_brandle(std::string_view file_name, std::FILE* out, std::FILE* err = nullptr);

// SIGTERM, SIGHUP and SIGINT remove the files that brandle is writing, then
// end it as the signal does by default (exit status 143, 129, 130).
void remove_outputs_on_signals();
