// DOS file handle calls (INT 21h) on host files. Each returns 0 on success
// or the DOS error number (2 file not found, 3 path not found, 4 too many
// open files, 5 access denied, 6 invalid handle).
#pragma once

#include <cstdint>

#include "common/text.h"

using DosHandle = int;
constexpr DosHandle no_dos_handle = -1;

int dos_open_read(const Text& dos_name, DosHandle& h);
// Reads up to n bytes; got is 0 at the end of the file.
int dos_read(DosHandle h, std::uint8_t* buf, std::uint32_t n, std::uint32_t& got);
void dos_close(DosHandle& h);

// The DOS error number for a host errno value.
int dos_error_from_errno(int err);
