/*
 * Keeps request, mask and in-service bits for eight lines. A rising line sets a request,
 * pic_pending picks the one to take, pic_acknowledge moves it in service, and an EOI write ends
 * it.
 */
#include "vm/devices/pic_8259.h"

void pic_reset(Pic8259& p) { p = Pic8259{}; }

std::uint8_t pic_read(const Pic8259& p, std::uint16_t port) { return port == pic_mask_port ? p.imr : p.irr; }

void pic_write(Pic8259& p, std::uint16_t port, std::uint8_t value) {
  if (port == pic_mask_port) {
    p.imr = value;
    return;
  }
  if (value != pic_eoi) return;
  for (int irq = 0; irq < 8; ++irq)
    if (p.isr & (1 << irq)) {
      p.isr = static_cast<std::uint8_t>(p.isr & ~(1 << irq));
      return;
    }
}

void pic_set_line(Pic8259& p, int irq, bool high) {
  auto bit = static_cast<std::uint8_t>(1 << irq);
  if (high && !(p.lines & bit)) p.irr |= bit;
  p.lines = static_cast<std::uint8_t>(high ? p.lines | bit : p.lines & ~bit);
}

int pic_pending(const Pic8259& p) {
  for (int irq = 0; irq < 8; ++irq) {
    int bit = 1 << irq;
    // IRQ 3 in service holds back IRQ 3 to 7, while IRQ 1 still gets through.
    if (p.isr & bit) return -1;
    if ((p.irr & bit) && !(p.imr & bit)) return irq;
  }
  return -1;
}

void pic_acknowledge(Pic8259& p, int irq) {
  auto bit = static_cast<std::uint8_t>(1 << irq);
  p.irr = static_cast<std::uint8_t>(p.irr & ~bit);
  p.isr |= bit;
}
