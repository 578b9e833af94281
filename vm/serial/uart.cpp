/*
 * Runs the PC's serial ports through their UART registers, with a receive and a send ring in each
 * port record. Interrupt handlers fill the receive ring and port_get empties it; port_put fills
 * the send ring and port_send_pending drains it by polling. uart_init must come before any port is
 * opened, since it makes the records and registers the handlers; uart_exit closes the ports and
 * frees the records.
 */
#include "vm/serial/uart.h"

#include <cstdio>
#include <new>

#include "vm/machine.h"

namespace {

constexpr std::uint16_t divisor_for(std::uint16_t baud) {
  // The divisor is 115200 / baud, so 9600 gives 12; a rate not listed runs at 110 baud.
  switch (baud) {
    case 150: return 768;
    case 300: return 384;
    case 600: return 192;
    case 1200: return 96;
    case 2400: return 48;
    case 4800: return 24;
    case 9600: return 12;
    case 19200: return 6;
    case 38400: return 3;
    default: return 1047;  // 110 baud
  }
}

std::uint8_t line_control_for(const PortRecord& p) {
  std::uint8_t lc;
  switch (p.data_bits) {
    case 5: lc = 0; break;
    case 6: lc = 1; break;
    case 7: lc = 2; break;
    default: lc = 3; break;
  }
  if (p.stop_bits == 2) lc |= 0x04;
  // 7 data bits, even parity and one stop bit give 0x02 | 0x18 = 0x1A; letters other than E and O
  // leave parity off.
  if (p.parity == 'E') lc |= 0x18;
  if (p.parity == 'O') lc |= 0x08;
  return lc;
}

inline PortRecord* record(Machine& m, int n) { return n >= 1 && n <= m.serial.port_count ? m.serial.ports[n] : nullptr; }

inline std::uint16_t advance(std::uint16_t index) { return static_cast<std::uint16_t>((index + 1) % ring_size); }

// The body of a handler: each port with received data, from `first` in steps of
// two (the ports that share the IRQ line), moves its byte into the receive ring.
void serve_ports(Machine& m, int first) {
  PcIo& io = m.serial.pc;
  for (int n = first; n <= m.serial.port_count; n += 2) {
    PortRecord& p = *m.serial.ports[n];
    if (!p.is_open.load(std::memory_order_relaxed) || !(io_in_byte(io, p.iir_reg) & 0x04)) continue;
    std::uint8_t b = io_in_byte(io, p.data_reg);
    std::uint16_t count = p.rx_count.load(std::memory_order_relaxed);
    if (count == ring_size) {
      // The ring is full: the new byte is dropped, never written over an unread one.
      ++p.rx_dropped;
      break;
    }
    p.rx_buf[p.rx_head] = b;
    p.rx_head = advance(p.rx_head);
    p.rx_count.store(static_cast<std::uint16_t>(count + 1), std::memory_order_release);
    // Only a byte entering an empty ring wakes the sleeper, and only after the count is stored, so
    // the woken reader can see it.
    if (count == 0)
      if (EventWait* sleeper = m.serial.wake_on_receive.load(std::memory_order_acquire)) m.event_wait_hooks.wake(*sleeper);
    break;
  }
  // Reached on every path, a dropped byte included: without the end-of-interrupt the controller
  // holds back further interrupts of this level.
  io_out_byte(io, pic_command_port, pic_eoi);
}

void run_irq3(void* ctx) { irq3_handler(*static_cast<Machine*>(ctx)); }
void run_irq4(void* ctx) { irq4_handler(*static_cast<Machine*>(ctx)); }

}  // namespace

void irq4_handler(Machine& m) { serve_ports(m, 1); }
void irq3_handler(Machine& m) { serve_ports(m, 2); }

std::uint16_t com_base(Machine& m, int n) {
  return far_read_word(m.memory, bios_data_segment, static_cast<std::uint16_t>(2 * n - 2));
}

void uart_init(Machine& m) {
  Serial& s = m.serial;
  if (!s.pc.memory) pc_io_init(s.pc, m.memory);
  // Bits 1 to 3 of the BIOS equipment byte hold the port count: 0x04 gives 2. They can express up
  // to 7, hence the clamp.
  int count = (far_read_byte(m.memory, bios_data_segment, 0x11) & 0x0E) >> 1;
  s.port_count = count > max_ports ? max_ports : count;
  for (int n = 1; n <= s.port_count; ++n) {
    heap_take(m, sizeof(PortRecord));
    s.ports[n] = new PortRecord{};
  }
  pc_register_routine(s.pc, irq3_handler_address, run_irq3, &m);
  pc_register_routine(s.pc, irq4_handler_address, run_irq4, &m);
  exit_chain_register(m.exit_chain, uart_exit);
}

void uart_exit(Machine& m) {
  Serial& s = m.serial;
  // Downwards, so that a shared vector unwinds: if port 3 was opened after port 1, its close puts
  // back the handler, and port 1's close the vector from before.
  for (int n = s.port_count; n >= 1; --n) {
    PortRecord* p = s.ports[n];
    if (!p) continue;
    if (p->is_open) port_close(m, n);
    if (p->rx_dropped)
      host_warning(m, "COM" + std::to_string(n) + ": " + std::to_string(p->rx_dropped) +
                          " received bytes were dropped because the receive buffer was full");
  }
  // The handlers read the records, so the lines stop before any record is deleted.
  pc_stop_lines(s.pc);
  s.wake_on_receive.store(nullptr, std::memory_order_release);
  for (int n = s.port_count; n >= 1; --n) {
    delete s.ports[n];
    s.ports[n] = nullptr;
    heap_give(m, sizeof(PortRecord));
  }
  s.port_count = 0;
}

PortRecord* port_record(Machine& m, int n) { return record(m, n); }

void port_open(Machine& m, int n) {
  PortRecord* p = record(m, n);
  if (!p) return;
  PcIo& io = m.serial.pc;
  // Closing first puts the old vector back; otherwise saved_vector would capture the handler's own
  // address.
  if (p->is_open) port_close(m, n);
  p->is_open = 1;
  std::uint16_t base = com_base(m, n);
  p->data_reg = base;
  p->ier_reg = static_cast<std::uint16_t>(base + 1);
  p->iir_reg = static_cast<std::uint16_t>(base + 2);
  p->lcr_reg = static_cast<std::uint16_t>(base + 3);
  p->mcr_reg = static_cast<std::uint16_t>(base + 4);
  p->lsr_reg = static_cast<std::uint16_t>(base + 5);
  p->msr_reg = static_cast<std::uint16_t>(base + 6);
  bool irq3 = base == 0x2F8 || base == 0x2E8;
  p->irq_vector = irq3 ? 0x0B : 0x0C;
  p->irq_mask = irq3 ? 0x08 : 0x10;
  p->line_control = line_control_for(*p);
  p->divisor = divisor_for(p->baud);
  // Bit 7 of line control turns the data register and the one after it into the divisor latch.
  // Writing the value again without that bit restores them, which the interrupt enable write below
  // relies on.
  io_out_byte(io, p->lcr_reg, static_cast<std::uint8_t>(p->line_control | 0x80));
  io_out_word(io, p->data_reg, p->divisor);
  io_out_byte(io, p->lcr_reg, p->line_control);
  p->saved_vector = pc_get_vector(io, p->irq_vector);
  pc_set_vector(io, p->irq_vector, p->irq_vector == 0x0B ? irq3_handler_address : irq4_handler_address);
  io_out_byte(io, p->mcr_reg, 0x0B);
  io_out_byte(io, p->ier_reg, 0x01);
  io_out_byte(io, pic_mask_port, static_cast<std::uint8_t>(io_in_byte(io, pic_mask_port) & ~p->irq_mask));
}

void port_close(Machine& m, int n) {
  PortRecord* p = record(m, n);
  if (!p) return;
  PcIo& io = m.serial.pc;
  p->is_open = 0;
  io_out_byte(io, pic_mask_port, static_cast<std::uint8_t>(io_in_byte(io, pic_mask_port) | p->irq_mask));
  pc_set_vector(io, p->irq_vector, p->saved_vector);
}

void port_put(Machine& m, int n, std::uint8_t b) {
  PortRecord* p = record(m, n);
  // A byte for a closed port or a full ring is dropped, and the caller is not told.
  if (!p || !p->is_open || p->tx_count == ring_size) return;
  p->tx_buf[p->tx_head] = b;
  p->tx_head = advance(p->tx_head);
  ++p->tx_count;
}

bool port_get(Machine& m, int n, std::uint8_t& b) {
  PortRecord* p = record(m, n);
  if (!p || !p->is_open || p->rx_count.load(std::memory_order_acquire) == 0) return false;
  b = p->rx_buf[p->rx_tail];
  p->rx_tail = advance(p->rx_tail);
  // The decrement is a load and a store; a handler counting in a byte between them would have its
  // increment overwritten.
  cpu_disable_interrupts(m.serial.pc);
  p->rx_count.store(static_cast<std::uint16_t>(p->rx_count.load(std::memory_order_relaxed) - 1),
                    std::memory_order_relaxed);
  cpu_enable_interrupts(m.serial.pc);
  return true;
}

void port_flush_rx(Machine& m, int n) {
  PortRecord* p = record(m, n);
  if (!p) return;
  cpu_disable_interrupts(m.serial.pc);
  p->rx_count.store(0, std::memory_order_relaxed);
  p->rx_tail = 0;
  p->rx_head = 0;
  cpu_enable_interrupts(m.serial.pc);
}

void port_send_pending(Machine& m, int n) {
  PortRecord* p = record(m, n);
  if (!p) return;
  PcIo& io = m.serial.pc;
  // Returns only when the ring is empty or the port closed, waiting for the transmitter before
  // each byte. Interrupts stay enabled because the handlers touch only the receive ring.
  while (p->is_open && p->tx_count > 0) {
    while (!(io_in_byte(io, p->lsr_reg) & lsr_thr_empty)) pc_wait_transmitter(io, p->lsr_reg);
    io_out_byte(io, p->data_reg, p->tx_buf[p->tx_tail]);
    p->tx_tail = advance(p->tx_tail);
    --p->tx_count;
  }
}
