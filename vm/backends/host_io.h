// The host process's own standard streams and files (not DOS files).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// True when both standard input and standard output are terminals.
bool std_streams_are_terminals();

// Writes the bytes to a new file beside path and renames it over path, so
// path holds either its old contents or all the new bytes. Returns an empty
// text, or what went wrong.
std::string host_write_file(const std::string& path, const std::uint8_t* bytes, std::size_t count);
