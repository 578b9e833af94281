// Codes 54, 55 and 140-150: whole-image load and save, and the handle-style
// file words on the slot table. Every Image byte moves through
// image_read_byte / image_write_byte, so the tick timer and the window see it.
#include <algorithm>

#include "vm/host/host_codes.h"
#include "vm/host/host.h"
#include "vm/machine.h"

namespace {

// Stack words that move data between files and the image: arguments come off through ps_pop and
// pop_text, topmost first, and results go back through ps_push. Load and save handle a whole file
// in one call; they answer 0 when they cannot begin and call runtime_error when a transfer under
// way fails. The other words work on a slot or a path and report failure only in their result,
// which they take from the shared file_error straight after the call that sets it.
constexpr std::uint16_t transfer_size = 1024;
// Load and save use the first 79 characters of a name, blanks and all. A
// longer name fails: its first 79 characters would name another file.
constexpr std::size_t whole_file_name_max = 79;

void push_flag(Machine& m, bool ok) { ps_push(m.image, ok ? 1 : 0); }

// ( count addr slot -- ) of the block transfers.
struct BlockArgs {
  // prim_file_read and prim_file_write unpack these fields by position, so their order must stay
  // slot, address, count.
  Cell slot;
  Addr a;
  Cell count;
};
BlockArgs pop_block_args(Image& im) {
  BlockArgs b{};
  b.slot = ps_pop(im);
  b.a = ps_pop(im);
  b.count = ps_pop(im);
  return b;
}

}  // namespace

// Success leaves only 1 on the stack; a refusal leaves start with 0 above it.
void prim_load_file(Machine& m) {
  Image& im = m.image;
  const Text name = pop_text(im);
  const Cell start = ps_pop(im);
  auto refuse = [&] {
    ps_push(im, start);
    ps_push(im, 0);
  };
  if (name.size() > whole_file_name_max) return refuse();
  DosHandle h = no_dos_handle;
  if (dos_open_file_read(name, h)) return refuse();
  std::uint32_t length = 0;
  // The file must fit between start and the end of the 64K image: at start 0xFF00 a length of
  // 0x100 is accepted and 0x101 is refused. An empty file is refused too.
  if (dos_file_length(h, length) || length == 0 || start + length > 0x10000) {
    dos_close(h);
    return refuse();
  }
  std::uint8_t buffer[transfer_size];
  Addr a = start;
  for (std::uint32_t left = length; left > 0;) {
    std::uint32_t got = 0;
    int err = dos_read(h, buffer, std::min<std::uint32_t>(left, transfer_size), got);
    // The length was measured beforehand, so no bytes here means the file shrank. Chunks already
    // read stay in the image.
    if (err || got == 0) {
      dos_close(h);
      runtime_error(m, 100, "read error in " + name + ": " + (err ? dos_error_text(err) : "the file ended early"));
    }
    for (std::uint32_t i = 0; i < got; ++i) image_write_byte(im, a++, buffer[i]);
    left -= got;
  }
  if (int err = dos_close(h)) runtime_error(m, 100, "read error in " + name + ": " + dos_error_text(err));
  ps_push(im, 1);
}

// Takes start and the exclusive end, with the name on top. A refusal puts both addresses back
// under the 0.
void prim_save_file(Machine& m) {
  Image& im = m.image;
  const Text name = pop_text(im);
  const Cell end = ps_pop(im);
  const Cell start = ps_pop(im);
  auto refuse = [&] {
    ps_push(im, start);
    ps_push(im, end);
    ps_push(im, 0);
  };
  if (start >= end || name.size() > whole_file_name_max) return refuse();
  DosReplacement file;
  if (dos_replacement_begin(name, file)) return refuse();
  // Whole 512-byte blocks: the bytes after end up to the boundary go too.
  const std::uint32_t length = (static_cast<std::uint32_t>(end - start) + 511) & ~std::uint32_t{511};
  std::uint8_t buffer[transfer_size];
  Addr a = start;
  for (std::uint32_t left = length; left > 0;) {
    // A range of 1100 bytes is rounded up to 1536 and goes out as chunks of 1024 and 512.
    const std::uint32_t chunk = std::min<std::uint32_t>(left, transfer_size);
    for (std::uint32_t i = 0; i < chunk; ++i) buffer[i] = image_read_byte(im, a++);
    std::uint32_t put = 0;
    int err = dos_write(file.handle, buffer, chunk, put);
    if (err || put != chunk) {
      // The replacement is given up before the error is raised, so a partly written file is never
      // finished under the name.
      dos_replacement_abandon(file);
      runtime_error(m, 101, "write error in " + name + ": " + (err ? dos_error_text(err) : "the disk is full"));
    }
    left -= chunk;
  }
  if (int err = dos_replacement_finish(file))
    runtime_error(m, 101, "write error in " + name + ": " + dos_error_text(err));
  ps_push(im, 1);
}

void prim_file_open(Machine& m) {
  const Text name = pop_text(m.image);
  const Cell mode = ps_pop(m.image);
  const std::uint16_t slot = slot_open(m, name, mode);
  ps_push(m.image, m.host->files.file_error ? 0 : slot);
}

void prim_file_close(Machine& m) {
  slot_close(m, ps_pop(m.image));
  push_flag(m, !m.host->files.file_error);
}

// Gives the number of bytes stored. Asking for 3000 with 1500 left reads 1024, then 476; that
// short read ends the loop with 1500.
void prim_file_read(Machine& m) {
  Image& im = m.image;
  FileTable& t = m.host->files;
  auto [slot, a, count] = pop_block_args(im);
  Cell total = 0;
  std::uint8_t buffer[transfer_size];
  // A slot whose last transfer was short (the end of the file) moves nothing.
  while (slot_at_end(t, slot) == 0 && count != 0) {
    // Holds the wanted size going in and the size actually read coming out.
    std::uint16_t got = std::min<std::uint16_t>(count, transfer_size);
    slot_read(t, slot, buffer, got);
    if (t.file_error) {
      // An error gives 0 even when earlier chunks have already reached the image.
      ps_push(im, 0);
      return;
    }
    for (std::uint16_t i = 0; i < got; ++i) image_write_byte(im, a++, buffer[i]);
    total = static_cast<Cell>(total + got);
    count = static_cast<Cell>(count - got);
  }
  ps_push(im, total);
}

void prim_file_write(Machine& m) {
  Image& im = m.image;
  FileTable& t = m.host->files;
  auto [slot, a, count] = pop_block_args(im);
  Cell total = 0;
  std::uint8_t buffer[transfer_size];
  while (count != 0) {
    const std::uint16_t chunk = std::min<std::uint16_t>(count, transfer_size);
    for (std::uint16_t i = 0; i < chunk; ++i) buffer[i] = image_read_byte(im, a++);
    std::uint16_t put = chunk;
    slot_write(t, slot, buffer, put);
    if (t.file_error) {
      ps_push(im, 0);
      return;
    }
    total = static_cast<Cell>(total + put);
    count = static_cast<Cell>(count - put);
    // The address has already moved past the whole chunk, so going on would skip the unwritten
    // bytes.
    if (put < chunk) break;  // the disk is full
  }
  ps_push(im, total);
}

void prim_file_seek(Machine& m) {
  Image& im = m.image;
  const Cell slot = ps_pop(im);
  const auto method = static_cast<std::uint8_t>(ps_pop(im));
  const Cell hi = ps_pop(im);
  const Cell lo = ps_pop(im);
  // Serves as the requested offset and then as the resulting position: hi 1 and lo 0x2345 make
  // 0x12345. The result goes back low cell first, with the flag on top.
  std::uint32_t position = static_cast<std::uint32_t>(hi) << 16 | lo;
  slot_seek(m.host->files, slot, position, method);
  ps_push(im, static_cast<Cell>(position));
  ps_push(im, static_cast<Cell>(position >> 16));
  push_flag(m, !m.host->files.file_error);
}

// Byte 0x41 gives 0x141; the end of the file and an error both give 0.
void prim_file_read_byte(Machine& m) {
  const Cell slot = ps_pop(m.image);
  std::uint8_t b = 0;
  std::uint16_t got = 1;
  slot_read(m.host->files, slot, &b, got);
  // Bit 8 set, so a zero byte still gives a result that is not 0.
  ps_push(m.image, !m.host->files.file_error && got == 1 ? static_cast<Cell>(0x100 | b) : 0);
}

void prim_file_write_byte(Machine& m) {
  const Cell slot = ps_pop(m.image);
  const auto b = static_cast<std::uint8_t>(ps_pop(m.image));
  std::uint16_t put = 1;
  slot_write(m.host->files, slot, &b, put);
  push_flag(m, !m.host->files.file_error && put == 1);
}

void prim_file_commit(Machine& m) {
  slot_commit(m.host->files, ps_pop(m.image));
  push_flag(m, !m.host->files.file_error);
}

void prim_file_delete(Machine& m) {
  path_delete(m.host->files, pop_text(m.image));
  push_flag(m, !m.host->files.file_error);
}

// The new name lies on top, so it is popped before the old one.
void prim_file_rename(Machine& m) {
  const Text new_name = pop_text(m.image);
  const Text old_name = pop_text(m.image);
  path_rename(m.host->files, old_name, new_name);
  push_flag(m, !m.host->files.file_error);
}

void prim_file_eof(Machine& m) {
  const std::uint8_t at_end = slot_at_end(m.host->files, ps_pop(m.image));
  // An error counts as the end, so a loop that reads until the end also stops on a failing slot.
  ps_push(m.image, m.host->files.file_error ? 1 : at_end);
}
