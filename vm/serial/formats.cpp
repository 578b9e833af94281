/*
 * Moves fixed-size blocks between the port rings and the Image a step per tick. formats_init picks
 * each port's routines from its record; serial_pump runs them, then sends what they queued in the
 * same tick. Progress lives in FormatState and in flag bytes of the Image, so a block can span
 * many ticks. The block counts and the send pointer are single values, not kept per port.
 */
#include "vm/serial/formats.h"

#include "vm/machine.h"

namespace {

inline std::uint8_t read_byte(Machine& m, Addr a) { return image_read_byte(m.image, a); }
inline void write_byte(Machine& m, Addr a, std::uint8_t b) { image_write_byte(m.image, a, b); }

FormatRoutine rx_routine(std::uint16_t format) {
  switch (format) {
    case rx_format_p3blk: return p3blk_receiver;
    case rx_format_p3cmd: return p3cmd_receiver;
    default: return no_format;
  }
}

FormatRoutine tx_routine(std::uint16_t format) {
  switch (format) {
    case tx_format_blk: return blk_transmitter;
    case tx_format_p3blk: return p3blk_transmitter;
    default: return no_format;
  }
}

}  // namespace

void no_format(Machine&, int) {}

void formats_init(Machine& m) {
  // Stored ahead of the early return, so a received byte can wake the sleeper under kernel choice
  // 2 as well.
  m.serial.wake_on_receive.store(m.event_wait, std::memory_order_release);
  if (m.settings.kernel_choice == 2) return;
  FormatState& f = m.serial.formats;
  for (int p = 1; p <= max_ports; ++p) {
    PortRecord* r = port_record(m, p);
    f.rx_handlers[p] = r ? rx_routine(r->rx_format) : no_format;
    f.tx_handlers[p] = r ? tx_routine(r->tx_format) : no_format;
    if (r) f.blk_idle[p] = 0;
  }
  f.p3_rx_count = 0;
  write_byte(m, INPUT_READY, 0);
  f.blk_rx_count = 0;
}

void serial_pump(Machine& m) {
  if (m.settings.kernel_choice == 2) return;
  FormatState& f = m.serial.formats;
  for (int p = 1; p <= m.serial.port_count; ++p) {
    if (f.rx_handlers[p]) f.rx_handlers[p](m, p);
    if (f.tx_handlers[p]) f.tx_handlers[p](m, p);
    port_send_pending(m, p);
  }
}

void p3blk_receiver(Machine& m, int port) {
  FormatState& f = m.serial.formats;
  auto idle = static_cast<std::size_t>(port);
  // A partial block survives a short gap: its last byte sets 2, the next two ticks count down to
  // 0, and the third restarts the block.
  if (f.blk_idle[idle] > 0) --f.blk_idle[idle];
  else f.blk_rx_count = 0;
  if (read_byte(m, BLK_RX_ARM) != 1) return;
  write_byte(m, BLK_RX_DONE, 0);
  // Read again on each armed tick, so the address must not change while a block is partly in.
  Addr base = image_read_word(m.image, BLK_RX_ADDR);
  PortRecord& r = *port_record(m, port);
  std::uint8_t b;
  while (f.blk_rx_count < p3blk_block_size && r.rx_count.load(std::memory_order_acquire) > 0 && port_get(m, port, b)) {
    write_byte(m, static_cast<Addr>(base + f.blk_rx_count), b);
    ++f.blk_rx_count;
    f.blk_idle[idle] = 2;
  }
  if (f.blk_rx_count == p3blk_block_size) {
    write_byte(m, BLK_RX_ARM, 0);
    write_byte(m, BLK_RX_DONE, 1);
    f.blk_rx_count = 0;
    f.blk_idle[idle] = 2;
  }
}

void p3cmd_receiver(Machine& m, int port) {
  FormatState& f = m.serial.formats;
  if (read_byte(m, P3_RX_ARM) != 1) return;
  PortRecord& r = *port_record(m, port);
  std::uint8_t b;
  while (f.p3_rx_count < p3cmd_block_size && r.rx_count.load(std::memory_order_acquire) > 0 && port_get(m, port, b)) {
    if (f.p3_rx_count < 4 && b != p3_sync[f.p3_rx_count]) {
      f.p3_rx_count = 0;
      continue;
    }
    // Sync bytes are matched but not stored: byte 4 lands at Image address 0, byte 515 at 511.
    if (f.p3_rx_count >= 4) write_byte(m, static_cast<Addr>(f.p3_rx_count - 4), b);
    ++f.p3_rx_count;
  }
  if (f.p3_rx_count == p3cmd_block_size) {
    write_byte(m, P3_RX_ARM, 0);
    write_byte(m, P3_RX_DONE, 1);
    f.p3_rx_count = 0;
  }
}

void blk_transmitter(Machine& m, int port) {
  FormatState& f = m.serial.formats;
  std::uint8_t c = read_byte(m, INPUT_READY);
  if (c == 0) {
    f.tx_ptr = BLK_TX_AREA;
  } else if (c == 30) {
    port_put(m, port, read_byte(m, f.tx_ptr));
    f.tx_ptr = static_cast<Addr>(f.tx_ptr + 1);
    // The byte at 0x0701 was the last; 29 then counts down to 0, one per tick.
    if (f.tx_ptr == 0x0702) c = 29;
  } else {
    f.tx_ptr = BLK_TX_AREA;
    --c;
  }
  write_byte(m, INPUT_READY, c);
}

void p3blk_transmitter(Machine& m, int port) {
  FormatState& f = m.serial.formats;
  std::uint8_t c = read_byte(m, INPUT_READY);
  if (c == 0) {
    f.tx_ptr = P3_TX_AREA;
  } else if (c == 30) {
    f.tx_ptr = static_cast<Addr>(f.tx_ptr + 1);
    if (f.tx_ptr == 0x0701) c = 29;
  } else {
    --c;
    f.tx_ptr = P3_TX_AREA;
  }
  // Runs on every pass, so at rest and in the countdown the byte at P3_TX_AREA repeats.
  port_put(m, port, read_byte(m, f.tx_ptr));
  write_byte(m, INPUT_READY, c);
}

std::uint16_t crc_step(std::uint16_t crc, std::uint8_t d) {
  auto x = static_cast<std::uint16_t>(d << 8);
  for (int i = 0; i < 8; ++i) {
    // From crc 0 and d 1, x reaches 0x8000 only in the eighth round, giving 0x1021.
    bool top = (x ^ crc) & 0x8000;
    crc = static_cast<std::uint16_t>(crc << 1);
    if (top) crc ^= 0x1021;
    x = static_cast<std::uint16_t>(x << 1);
  }
  return crc;
}
