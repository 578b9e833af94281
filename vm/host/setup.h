// quillon --setup DIR: makes DIR a working directory for quillon.
#pragma once

#include <cstdio>
#include <string>

// Where the files of a working directory come from.
struct SetupSource {
  std::string kernels;   // the kernels, their sources and a QUILLON.CFG naming them by bare name; remote/ and operator/ beside
  std::string examples;  // the directory of the example programs
};

// The installed files beside the program (bin/../share/quillon), or the
// build tree's own for the program in a build tree. False with the reason
// when there are none.
bool find_setup_source(SetupSource& source, std::string& error);

// Writes QUILLON.CFG, the kernels with their sources and the examples into
// dir (made when missing), and the remote kernel and the operator end into
// dir/remote and dir/operator, and reports each file on out. A file already
// there under its name in any letter case is kept, unless an earlier setup
// wrote it (its checksum is in dir/QUILLON.SUM) and it is unchanged since:
// then the installed one replaces it. False with the reason when a file or
// a directory cannot be written, or when an entry is a link that leads
// nowhere.
bool set_up_directory(const std::string& dir, const SetupSource& source, std::FILE* out, std::string& error);
