// The file slot table: 100 open DOS files, slot numbers 1 to 100.
//
// Every slot operation, delete and rename set file_error (0 success, 1
// failure); the handle calls leave the DOS error number of their last call in
// last_dos_error. Nothing here shows a message or stops the program.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "common/text.h"
#include "vm/backends/dos_file.h"

struct Machine;

constexpr std::uint16_t file_slot_count = 100;

constexpr std::uint16_t OPEN_MODE_READ = 0;   // read-only, compatibility sharing
constexpr std::uint16_t OPEN_MODE_WRITE = 2;  // read and write, compatibility sharing
constexpr std::uint16_t OPEN_ATTRIBUTES = 0;  // a created file gets no attribute bits

// One open file; a heap record from its open to its close.
struct FileSlot {
  DosHandle handle = no_dos_handle;
  std::uint8_t short_transfer = 0;  // 1: the last read or write moved less than asked
  std::uint32_t position = 0;       // what the last open or seek on this slot produced
};

struct FileTable {
  std::array<std::unique_ptr<FileSlot>, file_slot_count> slots;  // slot n at index n - 1
  std::uint16_t file_error = 0;
  std::uint16_t last_dos_error = 0;
};

// The handle calls.
DosHandle handle_open(FileTable& t, const Text& name, std::uint16_t open_mode, std::uint16_t attributes,
                      std::uint16_t action);
void handle_close(FileTable& t, DosHandle h);
void handle_read(FileTable& t, DosHandle h, std::uint8_t* buffer, std::uint16_t& count);
void handle_write(FileTable& t, DosHandle h, const std::uint8_t* buffer, std::uint16_t& count);
void handle_seek(FileTable& t, DosHandle h, std::uint32_t& position, std::uint8_t method);
void handle_commit(FileTable& t, DosHandle h);
void path_delete(FileTable& t, const Text& name);
void path_rename(FileTable& t, const Text& old_name, const Text& new_name);

// The slot operations. Mode 0 reads an existing file, 2 appends to an
// existing file or creates it, any other replaces or creates it. Returns the
// slot number, or 0 on failure.
std::uint16_t slot_open(Machine& m, const Text& name, std::uint16_t mode);
void slot_close(Machine& m, std::uint16_t slot);
void slot_read(FileTable& t, std::uint16_t slot, std::uint8_t* buffer, std::uint16_t& count);
void slot_write(FileTable& t, std::uint16_t slot, const std::uint8_t* buffer, std::uint16_t& count);
void slot_seek(FileTable& t, std::uint16_t slot, std::uint32_t& position, std::uint8_t method);
void slot_commit(FileTable& t, std::uint16_t slot);
std::uint8_t slot_at_end(FileTable& t, std::uint16_t slot);

// The open slot of that number, or null for 0, numbers above 100 and empty slots.
FileSlot* slot_record(FileTable& t, std::uint16_t slot);

// Start-up step: marks all 100 slots empty; registers file_table_exit.
void file_table_init(Machine& m);
// Shutdown step: closes every open slot, from 100 down to 1.
void file_table_exit(Machine& m);
