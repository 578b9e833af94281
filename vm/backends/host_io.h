// The host process's own standard streams and files (not DOS files).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The size of the regular file at path; none for anything else, or a file
// that cannot be looked at.
std::optional<std::uint64_t> host_regular_file_size(const std::string& path);

// True when both standard input and standard output are terminals.
bool std_streams_are_terminals();
bool std_output_is_terminal();

// Waits until a key is pressed on the terminal of standard input, the
// timeout has passed or give_up() says so (asked every 50 ms); the key is
// taken, not echoed, and the terminal's modes are put back. Returns at once
// when standard input is no terminal.
void host_wait_for_key(int timeout_ms, bool (*give_up)());

// Writes the bytes to a new file beside path and renames it over path, so
// path holds either its old contents or all the new bytes; a link to a
// regular file keeps its place and the file it names is replaced. A path
// that is no regular file (a device, a FIFO, a link that leads nowhere) is
// written in place instead. Returns an empty text, or what went wrong.
std::string host_write_file(const std::string& path, const std::uint8_t* bytes, std::size_t count);

enum class CopyOutcome { copied, kept, failed };

// Copies the file from to the new file to, which is never replaced: when an
// entry named to exists the copy is not made (kept). The bytes go to a new
// file beside to that takes its name only when complete. error says what
// went wrong for failed.
CopyOutcome host_copy_new_file(const std::string& from, const std::string& to, std::string& error);

// The path of the running program, empty when the host cannot tell.
std::string host_program_path();

// Reads all of standard input; false with the reason when it cannot be
// read or holds more than limit bytes.
bool host_read_standard_input(std::string& bytes, std::size_t limit, std::string& error);

// True when standard input is a pipe or a regular file: what is typed into
// it does not come from a person at a keyboard.
bool std_input_is_piped();
