// The master 8259 interrupt controller as the PC's serial ports meet it:
// the mask register at port 0x21 and the non-specific end of interrupt at
// port 0x20. IRQ n reaches the CPU as interrupt vector 8 + n.
//
//   port  read                 write
//   0x20  IRR (request bits)   0x20: non-specific EOI (clears the highest-priority
//                              in-service bit); other commands are ignored
//   0x21  IMR (mask bits)      IMR
//
// Requests are edge-triggered, as on the PC: a line that rises sets its
// request bit; a line that stays high after its interrupt asks for nothing
// more. Priority is fixed, IRQ 0 highest.
//
// Not emulated: initialisation words (ICW1-ICW4), specific EOI, rotation,
// special mask mode, polling, the ISR read command and the slave controller.
#pragma once

#include <cstdint>

constexpr std::uint16_t pic_command_port = 0x20;
constexpr std::uint16_t pic_mask_port = 0x21;
constexpr std::uint8_t pic_eoi = 0x20;
constexpr std::uint8_t pic_vector_base = 0x08;
// After the BIOS: timer, keyboard, cascade and diskette unmasked, the rest masked.
constexpr std::uint8_t pic_boot_mask = 0xB8;

struct Pic8259 {
  std::uint8_t imr = pic_boot_mask;
  std::uint8_t irr = 0;
  std::uint8_t isr = 0;
  std::uint8_t lines = 0;  // level of each input line
};

void pic_reset(Pic8259& p);
std::uint8_t pic_read(const Pic8259& p, std::uint16_t port);
void pic_write(Pic8259& p, std::uint16_t port, std::uint8_t value);
// Sets the level of input line irq; a rising edge sets its request bit.
void pic_set_line(Pic8259& p, int irq, bool high);
// The IRQ the CPU would take now (requested, unmasked, not blocked by an
// interrupt in service of the same or higher priority), or -1.
int pic_pending(const Pic8259& p);
// The CPU takes interrupt irq: the request moves in service.
void pic_acknowledge(Pic8259& p, int irq);
