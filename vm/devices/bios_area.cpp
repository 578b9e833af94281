/*
 * Reads and writes 16-bit words in real-mode memory, low byte first, and builds the vector
 * services and the serial ports' power-on setup on them.
 */
#include "vm/devices/bios_area.h"

std::uint16_t far_read_word(const ConventionalMemory& mem, std::uint16_t seg, std::uint16_t off) {
  // The offset wraps inside the segment: a word at offset 0xFFFF has its high byte at offset 0 of
  // the same segment.
  return static_cast<std::uint16_t>(far_read_byte(mem, seg, off) |
                                    far_read_byte(mem, seg, static_cast<std::uint16_t>(off + 1)) << 8);
}

void far_write_word(ConventionalMemory& mem, std::uint16_t seg, std::uint16_t off, std::uint16_t w) {
  far_write_byte(mem, seg, off, static_cast<std::uint8_t>(w));
  far_write_byte(mem, seg, static_cast<std::uint16_t>(off + 1), static_cast<std::uint8_t>(w >> 8));
}

FarPtr dos_get_vector(const ConventionalMemory& mem, std::uint8_t v) {
  auto at = static_cast<std::uint16_t>(v * 4);
  return far_ptr(far_read_word(mem, 0, static_cast<std::uint16_t>(at + 2)), far_read_word(mem, 0, at));
}

void dos_set_vector(ConventionalMemory& mem, std::uint8_t v, FarPtr handler) {
  auto at = static_cast<std::uint16_t>(v * 4);
  far_write_word(mem, 0, at, far_offset(handler));
  far_write_word(mem, 0, static_cast<std::uint16_t>(at + 2), far_segment(handler));
}

void bios_list_serial_ports(ConventionalMemory& mem, int count) {
  if (count < 0) count = 0;
  if (count > 4) count = 4;
  for (int n = 0; n < 4; ++n)
    far_write_word(mem, bios_data_segment, static_cast<std::uint16_t>(2 * n), n < count ? com_bases[n] : 0);
  std::uint16_t equipment = far_read_word(mem, bios_data_segment, 0x10);
  // Bits 9-11 are cleared before the new count goes in, the others stay: a count of 2 sets 0x0400.
  equipment = static_cast<std::uint16_t>((equipment & ~0x0E00) | count << 9);
  far_write_word(mem, bios_data_segment, 0x10, equipment);
  // Only empty vectors are filled, so a handler that is already installed stays.
  for (std::uint8_t v = 0x08; v <= 0x0F; ++v)
    if (dos_get_vector(mem, v) == 0) dos_set_vector(mem, v, bios_default_irq_handler);
}
