/*
 * Holds the port's registers and one byte in transmission, and works out the interrupt cause from
 * them on each call instead of storing it. A sent byte passes through uart_write, uart_tx_waiting,
 * uart_tx_handed and uart_advance in that order, and only the last sets THR empty again. A
 * received byte enters by uart_receive and blocks the next one until uart_read fetches it. Time
 * comes in as `now` from the caller.
 */
#include "vm/devices/uart_8250.h"

void uart_reset(Uart8250& u) { u = Uart8250{}; }

static std::uint8_t interrupt_identification(const Uart8250& u) {
  // The order of the tests is the priority: unread data hides a pending THR-empty interrupt, which
  // in turn hides modem changes.
  if ((u.ier & 0x01) && (u.lsr & lsr_data_ready)) return 0x04;
  if ((u.ier & 0x02) && u.thre_pending) return 0x02;
  if ((u.ier & 0x08) && u.msr_deltas) return 0x00;
  return 0x01;
}

std::uint8_t uart_read(Uart8250& u, int reg) {
  bool dlab = u.lcr & lcr_dlab;
  switch (reg & 7) {
    case uart_data:
      if (dlab) return u.dll;
      u.lsr = static_cast<std::uint8_t>(u.lsr & ~lsr_data_ready);
      return u.rbr;
    case uart_ier: return dlab ? u.dlm : u.ier;
    case uart_iir: {
      std::uint8_t iir = interrupt_identification(u);
      // Cleared only when this read reported it. If received data hid it, the read gives 0x04 and
      // the THR-empty interrupt stays pending for a later read.
      if (iir == 0x02) u.thre_pending = false;
      return iir;
    }
    case uart_lcr: return u.lcr;
    case uart_mcr: return u.mcr;
    case uart_lsr: return u.lsr;
    case uart_msr: {
      std::uint8_t msr = static_cast<std::uint8_t>(u.modem_lines | u.msr_deltas);
      u.msr_deltas = 0;
      return msr;
    }
    default: return u.scr;
  }
}

void uart_write(Uart8250& u, int reg, std::uint8_t value, Nanos now) {
  bool dlab = u.lcr & lcr_dlab;
  switch (reg & 7) {
    case uart_data:
      if (dlab) {
        u.dll = value;
        return;
      }
      // A write while the transmitter is busy replaces the byte, as it
      // would overwrite THR; drivers poll THR empty first.
      u.tx_byte = value;
      u.tx_busy = true;
      u.tx_handed = false;
      u.tx_start = now;
      u.thre_pending = false;
      u.lsr = static_cast<std::uint8_t>(u.lsr & ~(lsr_thr_empty | lsr_tx_empty));
      return;
    case uart_ier:
      if (dlab) u.dlm = value;
      else {
        // Enabling the THR-empty interrupt while THR is empty raises it at once.
        if ((value & 0x02) && !(u.ier & 0x02) && !u.tx_busy) u.thre_pending = true;
        u.ier = value & 0x0F;
      }
      return;
    case uart_iir: return;
    case uart_lcr: u.lcr = value; return;
    case uart_mcr: u.mcr = value & 0x1F; return;
    case uart_lsr: return;
    case uart_msr: return;
    default: u.scr = value; return;
  }
}

bool uart_receive(Uart8250& u, std::uint8_t b) {
  if (u.lsr & lsr_data_ready) return false;
  u.rbr = b;
  u.lsr |= lsr_data_ready;
  return true;
}

bool uart_irq_line(const Uart8250& u) { return (u.mcr & mcr_out2) && interrupt_identification(u) != 0x01; }

void uart_set_modem_lines(Uart8250& u, std::uint8_t lines) {
  lines &= 0xF0;
  std::uint8_t changed = static_cast<std::uint8_t>(lines ^ u.modem_lines);
  if (changed & msr_cts) u.msr_deltas |= 0x01;
  if (changed & msr_dsr) u.msr_deltas |= 0x02;
  // RI counts only when it falls: 0x40 to 0x00 sets the delta, 0x00 to 0x40 does not. Deltas add
  // up until MSR is read.
  if ((changed & msr_ri) && !(lines & msr_ri)) u.msr_deltas |= 0x04;
  if (changed & msr_dcd) u.msr_deltas |= 0x08;
  u.modem_lines = lines;
}

bool uart_tx_waiting(const Uart8250& u) { return u.tx_busy && !u.tx_handed; }

void uart_tx_handed(Uart8250& u, Nanos now) {
  if (!uart_tx_waiting(u)) return;
  u.tx_handed = true;
  Nanos due = u.tx_start + uart_char_time(u);
  // The later of the two times counts: a character due at 1 ms but handed over at 2 ms is done at
  // 2 ms.
  u.tx_done = now > due ? now : due;
}

void uart_advance(Uart8250& u, Nanos now) {
  if (!u.tx_busy || !u.tx_handed || now < u.tx_done) return;
  u.tx_busy = false;
  u.lsr |= lsr_thr_empty | lsr_tx_empty;
  u.thre_pending = true;
}

std::uint16_t uart_divisor(const Uart8250& u) { return static_cast<std::uint16_t>(u.dll | u.dlm << 8); }

int uart_char_bits(const Uart8250& u) {
  int data = 5 + (u.lcr & 0x03);
  int parity = (u.lcr & 0x08) ? 1 : 0;
  int stop = (u.lcr & 0x04) ? 2 : 1;
  return 1 + data + parity + stop;
}

Nanos uart_char_time(const Uart8250& u) {
  std::int64_t divisor = uart_divisor(u);
  // Without this, divisor 0 would give a character time of zero.
  if (divisor == 0) divisor = 65536;
  // Multiplies before dividing to keep precision: 10 bits at divisor 12 give 1041666 ns. The
  // 64-bit divisor widens the product.
  return static_cast<Nanos>(uart_char_bits(u)) * divisor * 1000000000 / uart_clock_rate;
}

LineFormat uart_line_format(const Uart8250& u) {
  LineFormat f;
  std::uint16_t divisor = uart_divisor(u);
  // Divisor 12 gives 9600. Divisor 0 gives baud 0 here, unlike in uart_char_time.
  f.baud = divisor ? uart_clock_rate / divisor : 0;
  f.data_bits = 5 + (u.lcr & 0x03);
  f.parity = (u.lcr & 0x08) ? ((u.lcr & 0x10) ? 'E' : 'O') : 'N';
  f.stop_bits = (u.lcr & 0x04) ? 2 : 1;
  f.dtr = u.mcr & mcr_dtr;
  f.rts = u.mcr & mcr_rts;
  return f;
}
