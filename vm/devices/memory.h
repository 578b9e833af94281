// Conventional memory of the PC: 1 MiB, addressed as segment * 16 + offset.
//
//   0000:0000  interrupt vector table (256 far pointers)
//   0040:0000  BIOS data area: serial base words at 0040:0000, equipment word at 0040:0010
//   DOS arena  from dos_arena_first up to dos_arena_end: blocks given out by dos_allocate
//   B800:0000  video memory: 80 x 25 cells of (character, attribute)
//
// Every real-mode address wraps at 1 MiB, so nothing here reaches host memory.
// The bytes are host pages that the machine holds (vm/backends/host_pages.h).
#pragma once

#include <cstdint>

constexpr std::uint32_t conventional_size = 0x100000;
constexpr std::uint16_t bios_data_segment = 0x0040;
constexpr std::uint16_t video_segment = 0xB800;
constexpr int video_columns = 80;
constexpr int video_rows = 25;
constexpr std::uint32_t video_bytes = video_columns * video_rows * 2;
constexpr std::uint16_t dos_arena_first = 0x0800;  // paragraph where DOS blocks start
constexpr std::uint16_t dos_arena_end = 0xA000;    // the 640 KiB line

struct ConventionalMemory {
  std::uint8_t* bytes = nullptr;              // conventional_size bytes
  std::uint16_t next_free = dos_arena_first;  // DOS hands out blocks upward
  std::uint16_t blocks = 0;                   // blocks given out and not freed
};

inline std::uint32_t real_address(std::uint16_t segment, std::uint16_t offset) {
  return (static_cast<std::uint32_t>(segment) * 16 + offset) & (conventional_size - 1);
}

inline std::uint8_t* real_pointer(ConventionalMemory& mem, std::uint16_t segment, std::uint16_t offset) {
  return mem.bytes + real_address(segment, offset);
}

inline std::uint8_t far_read_byte(const ConventionalMemory& mem, std::uint16_t seg, std::uint16_t off) {
  return mem.bytes[real_address(seg, off)];
}
inline void far_write_byte(ConventionalMemory& mem, std::uint16_t seg, std::uint16_t off, std::uint8_t b) {
  mem.bytes[real_address(seg, off)] = b;
}

// INT 21h function 48h: allocates paragraphs of memory; returns the segment,
// or 0 when the arena has no room (DOS would set the carry flag).
std::uint16_t dos_allocate(ConventionalMemory& mem, std::uint16_t paragraphs);
// INT 21h function 49h.
void dos_free(ConventionalMemory& mem, std::uint16_t segment);

inline std::uint8_t* video_memory(ConventionalMemory& mem) { return real_pointer(mem, video_segment, 0); }
