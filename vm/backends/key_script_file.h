// Reading a key script (vm/console/key_script.h) from the host's files.
#pragma once

#include <cstddef>
#include <string>

// Far more than anyone types; a bound for /dev/zero or an endless pipe
// given by mistake.
constexpr std::size_t key_script_limit = std::size_t{4} << 20;

// Reads a whole key script from an open file or pipe, named `name` in the
// messages: a directory, a device and more than key_script_limit bytes are
// refused.
bool read_key_script(int fd, const std::string& name, std::string& text, std::string& error);

// Opens and reads the file at path; the message names the file.
bool read_key_script_file(const std::string& path, std::string& text, std::string& error);
