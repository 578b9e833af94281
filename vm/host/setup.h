// quillon --setup DIR: makes DIR a working directory for quillon.
#pragma once

#include <cstdio>
#include <string>

// Where the files of a working directory come from.
struct SetupSource {
  std::string config;    // the QUILLON.CFG that names the kernels by their bare names
  std::string kernels;   // the directory of the kernel images (*.BIN)
  std::string examples;  // the directory of the example programs
};

// The installed files beside the program (bin/../share/quillon), or the
// build tree's own for the program in a build tree. False with the reason
// when there are none.
bool find_setup_source(SetupSource& source, std::string& error);

// Writes QUILLON.CFG, the kernels and the examples into dir (made when
// missing) and reports each file on out. A file already in dir under that
// name in any letter case is kept. False with the reason when a file or the
// directory cannot be written.
bool set_up_directory(const std::string& dir, const SetupSource& source, std::FILE* out, std::string& error);
