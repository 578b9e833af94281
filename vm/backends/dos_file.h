// DOS file handle calls (INT 21h) on host files. Each returns 0 on success
// or the DOS error number (1 invalid function, 2 file not found, 3 path not
// found, 4 too many open files, 5 access denied, 6 invalid handle, 25 seek
// error, 29 write fault, 30 read fault). Names go through the DOS-name
// mapping as given: callers trim them where their DOS call does.
#pragma once

#include <cstdint>
#include <string>

#include "common/text.h"

using DosHandle = int;
constexpr DosHandle no_dos_handle = -1;

// Open modes (BX of function 6Ch): access in the low bits.
constexpr std::uint16_t dos_access_read = 0;
constexpr std::uint16_t dos_access_read_write = 2;
// Actions (DX of function 6Ch).
constexpr std::uint16_t dos_action_open = 0x01;            // open; fail if missing
constexpr std::uint16_t dos_action_open_or_create = 0x11;  // open, or create if missing
constexpr std::uint16_t dos_action_replace = 0x12;         // truncate, or create if missing

// Function 6Ch, extended open/create, for the kernel's files: a created file
// gets the given DOS attribute bits (only "read-only", bit 0, means anything
// here). Only a regular file opens: a directory, FIFO, socket or device is
// refused (5) at once, without waiting for a FIFO's other end.
int dos_open(const Text& dos_name, std::uint16_t open_mode, std::uint16_t attributes, std::uint16_t action,
             DosHandle& h);
// The same open for reading, of any file but a directory (the configuration
// and the kernel image that it names).
int dos_open_read(const Text& dos_name, DosHandle& h);
// For reading, a regular file only, as dos_open (the feed and the load).
int dos_open_file_read(const Text& dos_name, DosHandle& h);
// Opens a host path for reading as it is, without the DOS-name mapping (a
// kernel named on quillon's own command line). A directory is refused (5).
int dos_open_host_read(const std::string& host_path, DosHandle& h);
// The host's own words (strerror) for why the named file cannot be opened
// for reading: "No such file or directory", "Not a directory", "Is a
// directory", "Permission denied"; empty when it can be opened.
std::string dos_open_failure_reason(const Text& dos_name);
std::string host_open_failure_reason(const std::string& host_path);
// Function 3Fh: reads up to n bytes; got is 0 at the end of the file.
int dos_read(DosHandle h, std::uint8_t* buf, std::uint32_t n, std::uint32_t& got);
// Function 40h: put < n without an error means the disk is full.
int dos_write(DosHandle h, const std::uint8_t* buf, std::uint32_t n, std::uint32_t& put);
// Function 42h: method 0 from the start (offset unsigned), 1 from the current
// position and 2 from the end (offset signed). position receives the new
// absolute position on success.
int dos_seek(DosHandle h, std::uint32_t offset, std::uint8_t method, std::uint32_t& position);
// Function 68h: the file's data reaches the disk before it returns.
int dos_commit(DosHandle h);
// Function 3Eh. h is no_dos_handle afterwards, also on failure.
int dos_close(DosHandle& h);
// The length of an open file in bytes.
int dos_file_length(DosHandle h, std::uint32_t& length);
// Function 41h: a file, never a directory.
int dos_delete(const Text& dos_name);
// Function 56h: refuses an existing new name; the check and the rename are
// one step, so no file of that name can appear in between and be replaced.
int dos_rename(const Text& old_name, const Text& new_name);

// A whole file written in one piece: the bytes go to a new file beside the
// target, which replaces the target only when all of them are on disk, so a
// failed write leaves the old file as it was.
struct DosReplacement {
  DosHandle handle = no_dos_handle;
  std::string target;     // host path of the file being replaced or created
  std::string temporary;  // the new file until it takes the target's name
};
// Checks that the file can be created or replaced (as function 6Ch with
// action 12h would; a directory, FIFO, device or socket cannot) and opens
// the new file.
int dos_replacement_begin(const Text& dos_name, DosReplacement& r);
// Flushes the new file to disk and gives it the target's name.
int dos_replacement_finish(DosReplacement& r);
// Removes the new file; the target stays as it was.
void dos_replacement_abandon(DosReplacement& r);

// The DOS error number for a host errno value.
int dos_error_from_errno(int err);
// The host's own words for a DOS error number, for messages.
std::string dos_error_text(int dos_error);
