// DOS file names on the host file system.
//
// QUILLON.CFG values arrive upper-cased and kernels spell names as DOS does,
// so a name is resolved as DOS would: "\" and "/" separate components, and
// each component is matched case-insensitively against the host directory
// (an exact match wins).
#pragma once

#include <optional>
#include <string>

#include "common/text.h"

// The host path of an existing file or directory named by a DOS name, or
// nothing when the name cannot be mapped or holds a zero byte.
std::optional<std::string> dos_resolve_existing(const Text& dos_name);

// The host path at which a new file of that name is created: the directories
// resolved as above, the last component spelled as given.
std::optional<std::string> dos_resolve_for_create(const Text& dos_name);
