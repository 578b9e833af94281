// The host pages behind the PC's conventional memory.
//
// The megabyte is one shared mapping of a memory file, so that the Image can
// have a window of its own onto its 64 KiB block: the block, and then its
// first page once more. A cell at Image address 0xFFFF is then two
// neighbouring host bytes (0xFFFF and 0x10000, which is 0x0000 again), so
// cells are moved without a wrap test, while real-mode addresses still see
// the megabyte as it is. Both mappings go with the record.
#pragma once

#include <cstdint>

constexpr std::uint32_t image_block_size = 0x10000;
constexpr std::uint32_t image_window_size = image_block_size + 0x1000;

struct HostPages {
  std::uint8_t* base = nullptr;    // the megabyte, zero at the start
  std::uint8_t* window = nullptr;  // the Image's window, once asked for
  int fd = -1;                     // the memory file; -1 where the host has none
  HostPages();
  ~HostPages();
  HostPages(const HostPages&) = delete;
  HostPages& operator=(const HostPages&) = delete;
};

// The window onto the 64 KiB block that starts `offset` bytes into the
// megabyte: the block, then its first 4 KiB again (the same pages, so a write
// through either address is seen through both). The offset must start a host
// page. Null when it does not or the host cannot map it. One window at a
// time: a second call moves it.
std::uint8_t* host_pages_window(HostPages& pages, std::uint32_t offset);
