// DOS file names on the host file system.
//
// QUILLON.CFG values arrive upper-cased and kernels spell names as DOS does,
// so a name is resolved as DOS would:
//   - "\" and "/" both separate components; empty components and "." are
//     skipped, ".." takes back the component before it and, at the start of
//     the name (the drive's directory, the root, the current directory),
//     stays there as it does at a DOS drive's root.
//   - Each component is matched against the host directory: an exact match
//     wins, else the entry that matches ignoring ASCII letter case (of several
//     such entries, the first in byte order).
//   - A drive letter ("C:\IPS\K.BIN", "C:K.BIN") stands for the directory
//     named by the environment variable QUILLON_DRIVE_C (the letter in upper
//     case), or for the current directory when that is not set; the rest of
//     the name is taken from that directory, whether or not it starts with "\".
//   - A name without a drive letter that starts with "\" or "/" is taken from
//     the host's root directory; any other name from the current directory.
//   - An empty name or one holding a zero byte is refused (file not found).
// Callers trim blanks where their DOS call does; this layer takes the name
// as given.
#pragma once

#include <optional>
#include <string>

#include "common/text.h"

enum class DosNameUse {
  existing,  // the named file or directory must exist
  create,    // the directories must exist; the last component may be new
};

// Resolves a DOS name to a host path. Returns 0, or the DOS error number:
// 2 (file not found) when the last component is missing or the name is
// refused, 3 (path not found) when a directory on the way is missing or is
// not a directory. For `create` an existing entry that matches the last
// component is reused, so writing "K.BIN" replaces a host file "k.bin";
// otherwise the last component is spelled as given.
int dos_resolve(const Text& dos_name, DosNameUse use, std::string& host_path);

// The host path of an existing file or directory, or nothing.
std::optional<std::string> dos_resolve_existing(const Text& dos_name);

// The host path at which a file of that name is created or replaced, or nothing.
std::optional<std::string> dos_resolve_for_create(const Text& dos_name);
