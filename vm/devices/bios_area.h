// The parts of real-mode memory that the serial driver reads and writes:
// the interrupt vector table at 0000:0000 (256 far pointers, offset word
// first) with the DOS get and set vector services, and the BIOS data area's
// serial base words (0040:0000, one word per port, 0 for none) and equipment
// word (0040:0010; bits 9-11 count the serial ports).
#pragma once

#include <cstdint>

#include "vm/devices/memory.h"

// A far pointer: segment in the high word, offset in the low word.
using FarPtr = std::uint32_t;

constexpr FarPtr far_ptr(std::uint16_t segment, std::uint16_t offset) {
  return static_cast<FarPtr>(segment) << 16 | offset;
}
constexpr std::uint16_t far_segment(FarPtr p) { return static_cast<std::uint16_t>(p >> 16); }
constexpr std::uint16_t far_offset(FarPtr p) { return static_cast<std::uint16_t>(p); }

// The BIOS's own handler for hardware interrupts that nobody took over.
constexpr FarPtr bios_default_irq_handler = far_ptr(0xF000, 0xFF53);

// The base addresses that the BIOS gives COM1 to COM4.
constexpr std::uint16_t com_bases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};

std::uint16_t far_read_word(const ConventionalMemory& mem, std::uint16_t seg, std::uint16_t off);
void far_write_word(ConventionalMemory& mem, std::uint16_t seg, std::uint16_t off, std::uint16_t w);

// INT 21h function 35h: the handler installed on vector v.
FarPtr dos_get_vector(const ConventionalMemory& mem, std::uint8_t v);
// INT 21h function 25h.
void dos_set_vector(ConventionalMemory& mem, std::uint8_t v, FarPtr handler);

// What the BIOS sets up at power-on for `count` serial ports (0 to 4): their
// base words, the count in the equipment word, and the default handlers of
// the hardware interrupt vectors 0x08-0x0F that the serial ports use.
void bios_list_serial_ports(ConventionalMemory& mem, int count);
