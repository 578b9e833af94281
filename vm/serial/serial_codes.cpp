// The serial, I/O port and far-memory primitives, and the CRC step.
#include "vm/serial/serial_codes.h"

#include "vm/machine.h"

void bind_serial_codes(CodeTable& t) { bind_code_part<CodePart::serial>(t); }

namespace {

inline Image& im(Machine& m) { return m.image; }
inline std::uint8_t low(Cell w) { return static_cast<std::uint8_t>(w); }
// The port numbers 1..port_count name records; any other number names none.
inline PortRecord* port_of(Machine& m, Cell n) { return port_record(m, n); }

}  // namespace

// The byte lies on top of the stack with the CRC beneath it, and the updated CRC replaces both.
void prim_crc_step(Machine& m) {
  Cell b = ps_pop(im(m));
  Cell crc = ps_pop(im(m));
  // The cell on the stack holds the CRC with its two bytes exchanged: a cell of 0x3412 reaches
  // crc_step as 0x1234, and the result is exchanged again before the push.
  auto swap = [](Cell w) { return static_cast<Cell>(w << 8 | w >> 8); };
  ps_push(im(m), swap(crc_step(swap(crc), low(b))));
}

void prim_port_out_byte(Machine& m) {
  Cell port = ps_pop(im(m));
  Cell value = ps_pop(im(m));
  // Only the low byte of the value cell goes out; the high byte is ignored.
  io_out_byte(m.serial.pc, port, low(value));
}

void prim_port_out_word(Machine& m) {
  Cell port = ps_pop(im(m));
  Cell value = ps_pop(im(m));
  io_out_word(m.serial.pc, port, value);
}

// Far memory holds the vector table that interrupt delivery reads, so
// accesses take the bus lock.
void prim_far_read_byte(Machine& m) {
  Cell offset = ps_pop(im(m));
  Cell segment = ps_pop(im(m));
  // Taken once both operands are popped and held until the function returns, so the read completes
  // under the lock.
  PcBusHold hold(m.serial.pc);
  ps_push(im(m), far_read_byte(m.memory, segment, offset));
}

void prim_far_read_word(Machine& m) {
  Cell offset = ps_pop(im(m));
  Cell segment = ps_pop(im(m));
  PcBusHold hold(m.serial.pc);
  ps_push(im(m), far_read_word(m.memory, segment, offset));
}

void prim_far_write_byte(Machine& m) {
  Cell offset = ps_pop(im(m));
  Cell segment = ps_pop(im(m));
  Cell value = ps_pop(im(m));
  // The lock covers the whole write, so interrupt delivery cannot read a half-changed vector.
  PcBusHold hold(m.serial.pc);
  far_write_byte(m.memory, segment, offset, low(value));
}

void prim_far_write_word(Machine& m) {
  Cell offset = ps_pop(im(m));
  Cell segment = ps_pop(im(m));
  Cell value = ps_pop(im(m));
  PcBusHold hold(m.serial.pc);
  far_write_word(m.memory, segment, offset, value);
}

void prim_serial_send(Machine& m) {
  Cell port = ps_pop(im(m));
  Cell b = ps_pop(im(m));
  // A byte for a closed port or a full ring is dropped inside port_put, and the kernel gets no
  // sign of it.
  if (port_of(m, port)) port_put(m, port, low(b));
}

// Pushes 0 when no byte is waiting; kernels test 138 first.
void prim_serial_receive(Machine& m) {
  Cell port = ps_pop(im(m));
  std::uint8_t b = 0;
  if (port_of(m, port)) port_get(m, port, b);
  ps_push(im(m), b);
}

void prim_serial_rx_count(Machine& m) {
  PortRecord* p = port_of(m, ps_pop(im(m)));
  // The acquire load pairs with the release store in serve_ports: a count that includes a byte
  // guarantees that the byte is already in rx_buf.
  ps_push(im(m), p ? p->rx_count.load(std::memory_order_acquire) : 0);
}

void prim_serial_tx_count(Machine& m) {
  PortRecord* p = port_of(m, ps_pop(im(m)));
  ps_push(im(m), p ? p->tx_count : 0);
}

// Moves up to n bytes from the receive ring into the Image and pushes how many it moved. The count
// is read again for each byte, so bytes that arrive during the loop are taken too.
void prim_serial_receive_block(Machine& m) {
  Cell port = ps_pop(im(m));
  Addr address = ps_pop(im(m));
  Cell n = ps_pop(im(m));
  PortRecord* p = port_of(m, port);
  Cell count = 0;
  std::uint8_t b;
  // The test of p must come first, since the rest dereferences it. port_get can still refuse while
  // bytes wait, because the port may be closed; b is then unset and must not be stored.
  while (p && n > 0 && p->rx_count.load(std::memory_order_acquire) > 0 && port_get(m, port, b)) {
    image_write_byte(im(m), address, b);
    address = static_cast<Addr>(address + 1);
    ++count;
    --n;
  }
  ps_push(im(m), count);
}

// Counts every byte as sent while the port is closed or does not exist: its
// tx_count stays 0.
void prim_serial_send_block(Machine& m) {
  Cell port = ps_pop(im(m));
  Addr address = ps_pop(im(m));
  Cell n = ps_pop(im(m));
  PortRecord* p = port_of(m, port);
  Cell count = 0;
  // port_put drops a byte silently when the ring is full, so the room is tested here before the
  // byte is counted. With 4090 bytes waiting and n = 10, six are queued and 6 is pushed.
  while (n > 0 && (!p || p->tx_count < ring_size)) {
    port_put(m, port, image_read_byte(im(m), address));
    address = static_cast<Addr>(address + 1);
    ++count;
    --n;
  }
  ps_push(im(m), count);
}

void prim_serial_flush_rx(Machine& m) {
  Cell port = ps_pop(im(m));
  if (port_of(m, port)) port_flush_rx(m, port);
}

void prim_port_in_byte(Machine& m) {
  Cell port = ps_pop(im(m));
  ps_push(im(m), io_in_byte(m.serial.pc, port));
}

void prim_port_in_word(Machine& m) {
  Cell port = ps_pop(im(m));
  ps_push(im(m), io_in_word(m.serial.pc, port));
}
