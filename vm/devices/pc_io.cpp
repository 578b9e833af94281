/*
 * Routes port accesses to the UARTs or the interrupt controller and delivers the interrupts that
 * result. An access takes the bus lock, lets the addressed UART's transmitter catch up with the
 * clock, touches the register and then calls take_interrupts, which runs handlers on the calling
 * thread. A handler may access ports itself, so the lock has to be recursive, and in_interrupt
 * keeps deliveries from nesting. pc_io_init must come first, because io.memory is null until then
 * and the vector services dereference it.
 */
#include "vm/devices/pc_io.h"

namespace {

// The bus lock for a scope.
struct Hold {
  explicit Hold(PcIo& bus) : io(bus) {
    if (io.host.lock) io.host.lock(io.host.ctx);
  }
  ~Hold() {
    if (io.host.unlock) io.host.unlock(io.host.ctx);
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  PcIo& io;
};

Nanos now_of(const PcIo& io) { return io.now ? io.now() : 0; }

// COM1 and COM3 share IRQ 4, COM2 and COM4 IRQ 3.
int irq_of(int index) { return index % 2 == 0 ? 4 : 3; }

PcComPort* uart_at(PcIo& io, std::uint16_t port, int& reg) {
  for (int i = 0; i < pc_com_count; ++i)
    if (port >= com_bases[i] && port < com_bases[i] + 8) {
      reg = port - com_bases[i];
      return &io.com[i];
    }
  return nullptr;
}

void update_irq_lines(PcIo& io) {
  bool level[8] = {};
  // Ports that share an IRQ are combined: the line stays raised while either of its UARTs asks for
  // it.
  for (const PcComPort& c : io.com)
    if (uart_irq_line(c.uart)) level[irq_of(c.index)] = true;
  pic_set_line(io.pic, 3, level[3]);
  pic_set_line(io.pic, 4, level[4]);
}

void default_irq_handler(PcIo& io, int irq) {
  io.pic.imr |= static_cast<std::uint8_t>(1 << irq);
  pic_write(io.pic, pic_command_port, pic_eoi);
}

// The CPU takes every pending interrupt, unless interrupts are disabled or
// a handler is running (its own end of interrupt comes back here).
void take_interrupts(PcIo& io) {
  if (io.cli_depth > 0 || io.in_interrupt || !io.memory) return;
  for (;;) {
    // The lines are sampled again on each pass, since the handler that just ran may have satisfied
    // one UART while another still asks.
    update_irq_lines(io);
    int irq = pic_pending(io.pic);
    if (irq < 0) return;
    pic_acknowledge(io.pic, irq);
    FarPtr handler = dos_get_vector(*io.memory, static_cast<std::uint8_t>(pic_vector_base + irq));
    // While this is set, port accesses made by the handler return from take_interrupts at once;
    // the loop picks up whatever they left pending.
    io.in_interrupt = true;
    const HostRoutineEntry* found = nullptr;
    for (const HostRoutineEntry& r : io.routines)
      if (r.routine && r.address == handler) found = &r;
    if (found) found->routine(found->ctx);
    else default_irq_handler(io, irq);
    io.in_interrupt = false;
  }
}

LineWrite write_to_line(PcIo& io, const PcComPort& c) {
  return io.host.write ? io.host.write(io.host.ctx, c.index, c.uart.tx_byte) : LineWrite::unconnected;
}

void serve_transmitter(PcIo& io, PcComPort& c, Nanos now) {
  Uart8250& u = c.uart;
  if (uart_tx_waiting(u)) {
    LineWrite r = write_to_line(io, c);
    if (r == LineWrite::taken) {
      c.refusing = false;
      uart_tx_handed(u, now);
    } else if (r == LineWrite::unconnected) {
      ++c.tx_unconnected;
      uart_tx_handed(u, now);
    } else if (c.refusing || now - u.tx_start >= tx_stall_limit) {
      c.refusing = true;
      ++c.tx_dropped;
      uart_tx_handed(u, now);
    }
  }
  uart_advance(u, now);
}

std::uint8_t uart_in(PcIo& io, PcComPort& c, int reg) {
  // Serving the transmitter before the read lets a program that polls LSR see its byte finish,
  // with no other thread driving the UART.
  serve_transmitter(io, c, now_of(io));
  if (std::uint8_t lines = 0; reg == uart_msr && io.host.modem_status && io.host.modem_status(io.host.ctx, c.index, lines))
    uart_set_modem_lines(c.uart, lines);
  // Comparing the data-ready bit before and after the read shows whether this access emptied the
  // receiver; only then is the host told.
  bool was_ready = c.uart.lsr & lsr_data_ready;
  std::uint8_t v = uart_read(c.uart, reg);
  if (was_ready && !(c.uart.lsr & lsr_data_ready) && io.host.receiver_free) io.host.receiver_free(io.host.ctx);
  return v;
}

void uart_out(PcIo& io, PcComPort& c, int reg, std::uint8_t value) {
  Nanos now = now_of(io);
  serve_transmitter(io, c, now);
  uart_write(c.uart, reg, value, now);
  // With DLAB set this register is a divisor byte, so there is nothing to transmit.
  if (reg == uart_data && !(c.uart.lcr & lcr_dlab)) serve_transmitter(io, c, now);
  bool shapes_line = reg == uart_lcr || reg == uart_mcr || ((reg == uart_data || reg == uart_ier) && (c.uart.lcr & lcr_dlab));
  // While DLAB is set the divisor may be half written, so the format waits. Writing LCR 0x83, both
  // divisor bytes and LCR 0x03 calls set_format once, after the last write.
  if (shapes_line && io.host.set_format && !(c.uart.lcr & lcr_dlab))
    io.host.set_format(io.host.ctx, c.index, uart_line_format(c.uart));
}

}  // namespace

void pc_io_init(PcIo& io, ConventionalMemory& mem) {
  Hold hold(io);
  io.memory = &mem;
  pic_reset(io.pic);
  for (int i = 0; i < pc_com_count; ++i) {
    uart_reset(io.com[i].uart);
    io.com[i].index = i;
  }
}

void pc_stop_lines(PcIo& io) {
  if (io.host.stop_lines) io.host.stop_lines(io.host.ctx);
}

std::uint8_t io_in_byte(PcIo& io, std::uint16_t port) {
  Hold hold(io);
  int reg = 0;
  std::uint8_t v = 0xFF;
  if (PcComPort* c = uart_at(io, port, reg)) v = uart_in(io, *c, reg);
  else if (port == pic_command_port || port == pic_mask_port) v = pic_read(io.pic, port);
  take_interrupts(io);
  return v;
}

void io_out_byte(PcIo& io, std::uint16_t port, std::uint8_t value) {
  Hold hold(io);
  int reg = 0;
  if (PcComPort* c = uart_at(io, port, reg)) uart_out(io, *c, reg, value);
  else if (port == pic_command_port || port == pic_mask_port) pic_write(io.pic, port, value);
  take_interrupts(io);
}

std::uint16_t io_in_word(PcIo& io, std::uint16_t port) {
  // The outer hold keeps other threads out between the two bytes, but an interrupt handler may
  // still run on this thread after the first.
  Hold hold(io);
  std::uint8_t lo = io_in_byte(io, port);
  return static_cast<std::uint16_t>(lo | io_in_byte(io, static_cast<std::uint16_t>(port + 1)) << 8);
}

void io_out_word(PcIo& io, std::uint16_t port, std::uint16_t value) {
  Hold hold(io);
  io_out_byte(io, port, static_cast<std::uint8_t>(value));
  io_out_byte(io, static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

PcBusHold::PcBusHold(PcIo& bus) : io(bus) {
  if (io.host.lock) io.host.lock(io.host.ctx);
}
PcBusHold::~PcBusHold() {
  if (io.host.unlock) io.host.unlock(io.host.ctx);
}

void cpu_disable_interrupts(PcIo& io) {
  // The lock stays held on return, one level per call, until the matching cpu_enable_interrupts
  // releases it.
  if (io.host.lock) io.host.lock(io.host.ctx);
  ++io.cli_depth;
}

void cpu_enable_interrupts(PcIo& io) {
  // Interrupts are taken before the unlock, so the handlers run with the bus held. The inner
  // enable of a nested pair only lowers the count.
  if (--io.cli_depth == 0) take_interrupts(io);
  if (io.host.unlock) io.host.unlock(io.host.ctx);
}

void pc_register_routine(PcIo& io, FarPtr address, HostRoutine routine, void* ctx) {
  Hold hold(io);
  for (HostRoutineEntry& r : io.routines)
    if (!r.routine || r.address == address) {
      r = {address, routine, ctx};
      return;
    }
}

FarPtr pc_get_vector(PcIo& io, std::uint8_t vector) {
  Hold hold(io);
  return dos_get_vector(*io.memory, vector);
}

void pc_set_vector(PcIo& io, std::uint8_t vector, FarPtr handler) {
  Hold hold(io);
  dos_set_vector(*io.memory, vector, handler);
}

bool pc_receive_byte(PcIo& io, int index, std::uint8_t b) {
  Hold hold(io);
  if (!uart_receive(io.com[index].uart, b)) return false;
  take_interrupts(io);
  return true;
}

void pc_wait_transmitter(PcIo& io, std::uint16_t port) {
  Nanos pause = 1'000'000;
  {
    Hold hold(io);
    int reg = 0;
    PcComPort* c = uart_at(io, port, reg);
    if (!c || !c->uart.tx_busy) return;
    Nanos now = now_of(io);
    serve_transmitter(io, *c, now);
    if (!c->uart.tx_busy) return;
    // The sleep is the rest of the character time, but at most 1 ms; a byte the line has not taken
    // yet waits the full 1 ms before the next try.
    if (c->uart.tx_handed && c->uart.tx_done - now < pause) pause = c->uart.tx_done - now;
  }
  // The hold has ended with the block above, so other threads can use the bus during the sleep.
  if (pause > 0 && io.host.pause) io.host.pause(io.host.ctx, pause);
}
