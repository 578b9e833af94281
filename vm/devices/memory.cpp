#include "vm/devices/memory.h"

std::uint16_t dos_allocate(ConventionalMemory& mem, std::uint16_t paragraphs) {
  // A bump allocator is enough: quillon asks for one block, the Image.
  if (paragraphs > dos_arena_end - mem.next_free) return 0;
  std::uint16_t segment = mem.next_free;
  mem.next_free = static_cast<std::uint16_t>(mem.next_free + paragraphs);
  ++mem.blocks;
  return segment;
}

void dos_free(ConventionalMemory& mem, std::uint16_t segment) {
  if (segment == 0 || mem.blocks == 0) return;
  if (--mem.blocks == 0) mem.next_free = dos_arena_first;
}
