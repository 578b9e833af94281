/*
 * Keeps up to 100 open files behind small slot numbers and turns each request into a DOS-style
 * call on the file's handle. The handle layer stores every call's result in last_dos_error; the
 * slot layer looks up the record, goes through the handle layer and folds that result into
 * file_error as 0 or 1. A slot has to be opened before other slot operations can use it, and its
 * record counts against the machine's heap until it is closed.
 */
#include "vm/host/files.h"

#include "vm/host/host.h"
#include "vm/machine.h"

DosHandle handle_open(FileTable& t, const Text& name, std::uint16_t open_mode, std::uint16_t attributes,
                      std::uint16_t action) {
  DosHandle h = no_dos_handle;
  // h is filled in by the call, so a caller has to test last_dos_error before trusting the
  // returned handle.
  t.last_dos_error = static_cast<std::uint16_t>(dos_open(name, open_mode, attributes, action, h));
  return h;
}

void handle_close(FileTable& t, DosHandle h) { t.last_dos_error = static_cast<std::uint16_t>(dos_close(h)); }

void handle_read(FileTable& t, DosHandle h, std::uint8_t* buffer, std::uint16_t& count) {
  std::uint32_t got = 0;
  t.last_dos_error = static_cast<std::uint16_t>(dos_read(h, buffer, count, got));
  // count goes in as the size asked for and comes back as the bytes moved, forced to 0 on an
  // error.
  count = t.last_dos_error ? 0 : static_cast<std::uint16_t>(got);
}

void handle_write(FileTable& t, DosHandle h, const std::uint8_t* buffer, std::uint16_t& count) {
  std::uint32_t put = 0;
  t.last_dos_error = static_cast<std::uint16_t>(dos_write(h, buffer, count, put));
  count = t.last_dos_error ? 0 : static_cast<std::uint16_t>(put);
}

void handle_seek(FileTable& t, DosHandle h, std::uint32_t& position, std::uint8_t method) {
  std::uint32_t moved = 0;
  t.last_dos_error = static_cast<std::uint16_t>(dos_seek(h, position, method, moved));
  // On failure the caller's position keeps the value it passed in.
  if (!t.last_dos_error) position = moved;
}

void handle_commit(FileTable& t, DosHandle h) { t.last_dos_error = static_cast<std::uint16_t>(dos_commit(h)); }

// Reports through file_error alone; last_dos_error keeps the result of the last handle call.
void path_delete(FileTable& t, const Text& name) { t.file_error = dos_delete(trim(name)) ? 1 : 0; }

void path_rename(FileTable& t, const Text& old_name, const Text& new_name) {
  t.file_error = dos_rename(trim(old_name), trim(new_name)) ? 1 : 0;
}

FileSlot* slot_record(FileTable& t, std::uint16_t slot) {
  // Slot 0 has to be refused before the subtraction below, which would otherwise index outside the
  // array.
  if (slot == 0 || slot > file_slot_count) return nullptr;
  return t.slots[slot - 1].get();
}

// The open slot that a call names; a number with none is the call's error.
static FileSlot* slot_in_use(FileTable& t, std::uint16_t slot) {
  // Finding a record leaves file_error as it was, so each caller sets it from its own outcome.
  FileSlot* s = slot_record(t, slot);
  if (!s) t.file_error = 1;
  return s;
}

std::uint16_t slot_open(Machine& m, const Text& name, std::uint16_t mode) {
  FileTable& t = m.host->files;
  // The lowest free number wins: with slots 1 and 3 open, the next open gets 2.
  std::uint16_t slot = 1;
  while (slot <= file_slot_count && t.slots[slot - 1]) ++slot;
  if (slot > file_slot_count) {
    t.file_error = 1;
    return 0;
  }
  // Charged before the open is tried, so the failure path below has to give the same amount back.
  heap_take(m, sizeof(FileSlot));
  auto record = std::make_unique<FileSlot>();
  std::uint16_t open_mode = OPEN_MODE_WRITE;
  std::uint16_t action = dos_action_replace;
  if (mode == 0) {
    open_mode = OPEN_MODE_READ;
    action = dos_action_open;
  } else if (mode == 2) {
    action = dos_action_open_or_create;
  }
  // A program file of the command line opens under its reserved name, for
  // reading only.
  DosHandle h = no_dos_handle;
  // The file name is looked up for mode 0 alone; both branches leave their result in
  // last_dos_error for the one test below.
  if (const std::string file = mode == 0 ? script_file_for(m, name) : std::string(); !file.empty())
    t.last_dos_error = static_cast<std::uint16_t>(dos_open_host_read(file, h));
  else
    h = handle_open(t, trim(name), open_mode, OPEN_ATTRIBUTES, action);
  if (t.last_dos_error) {
    heap_give(m, sizeof(FileSlot));
    t.file_error = 1;
    return 0;
  }
  record->handle = h;
  t.file_error = 0;
  record->position = 0;
  // The outcome of this seek leaves file_error as the open set it.
  handle_seek(t, h, record->position, mode == 2 ? 2 : 0);
  record->short_transfer = 0;
  // The slot is filled only after the open succeeded, so a failed one leaves it free.
  t.slots[slot - 1] = std::move(record);
  return slot;
}

void slot_close(Machine& m, std::uint16_t slot) {
  FileTable& t = m.host->files;
  FileSlot* s = slot_in_use(t, slot);
  if (!s) return;
  handle_close(t, s->handle);
  t.file_error = t.last_dos_error ? 1 : 0;
  // The slot is freed even when the close reported an error, which keeps the heap charge balanced.
  t.slots[slot - 1].reset();
  heap_give(m, sizeof(FileSlot));
}

// Reading and writing share their rules; only the handle call differs.
template <typename Buffer>
static void slot_transfer(FileTable& t, std::uint16_t slot, Buffer buffer, std::uint16_t& count,
                          void (*call)(FileTable&, DosHandle, Buffer, std::uint16_t&)) {
  FileSlot* s = slot_in_use(t, slot);
  if (!s) {
    count = 0;
    return;
  }
  const std::uint16_t asked = count;
  call(t, s->handle, buffer, count);
  if (t.last_dos_error) {
    t.file_error = 1;
    count = 0;
    return;
  }
  // A short transfer is not an error: 512 asked and 200 moved sets this to 1 while file_error
  // becomes 0.
  s->short_transfer = count != asked ? 1 : 0;
  t.file_error = 0;
}

void slot_read(FileTable& t, std::uint16_t slot, std::uint8_t* buffer, std::uint16_t& count) {
  slot_transfer(t, slot, buffer, count, handle_read);
}

void slot_write(FileTable& t, std::uint16_t slot, const std::uint8_t* buffer, std::uint16_t& count) {
  slot_transfer(t, slot, buffer, count, handle_write);
}

void slot_seek(FileTable& t, std::uint16_t slot, std::uint32_t& position, std::uint8_t method) {
  FileSlot* s = slot_in_use(t, slot);
  if (!s) return;
  // The record carries the requested offset into the call and the resulting position out of it;
  // the caller's variable changes only on success.
  s->position = position;
  handle_seek(t, s->handle, s->position, method);
  if (t.last_dos_error) {
    t.file_error = 1;
    return;
  }
  position = s->position;
  t.file_error = 0;
}

void slot_commit(FileTable& t, std::uint16_t slot) {
  FileSlot* s = slot_in_use(t, slot);
  if (!s) return;
  handle_commit(t, s->handle);
  t.file_error = t.last_dos_error ? 1 : 0;
}

std::uint8_t slot_at_end(FileTable& t, std::uint16_t slot) {
  FileSlot* s = slot_in_use(t, slot);
  if (!s) return 0;
  t.file_error = 0;
  // Makes no DOS call: the answer is what the last successful transfer on this slot recorded.
  return s->short_transfer;
}

void file_table_init(Machine& m) {
  for (auto& s : m.host->files.slots) s.reset();
  exit_chain_register(m.exit_chain, file_table_exit);
}

void file_table_exit(Machine& m) {
  // Stopping at 1 keeps the unsigned counter from wrapping below 0; an empty slot only sets
  // file_error and is passed over.
  for (std::uint16_t slot = file_slot_count; slot >= 1; --slot) slot_close(m, slot);
}
