/*
 * Carries port reads and writes to the serial ports and the interrupt controller, and runs the
 * interrupt handlers that result. Port accesses by the machine and bytes arriving from a host line
 * change the same devices under one recursive lock, and both then call take_interrupts. Lines are
 * attached first and started afterwards; pc_stop_lines ends them. Interrupts are not taken until
 * pc_io_init has supplied the memory that holds the vectors.
 */
#include "vm/backends/pc_io.h"

#include <thread>

namespace {

using Hold = std::lock_guard<std::recursive_mutex>;

// COM1 and COM3 share IRQ 4, COM2 and COM4 IRQ 3.
int irq_of(int index) { return index % 2 == 0 ? 4 : 3; }

// Sets reg just on a match: a port 5 above a base gives register 5 of that UART. Null means that
// no UART owns the port.
PcComPort* uart_at(PcIo& io, std::uint16_t port, int& reg) {
  for (int i = 0; i < pc_com_count; ++i)
    if (port >= com_bases[i] && port < com_bases[i] + 8) {
      reg = port - com_bases[i];
      return &io.com[i];
    }
  return nullptr;
}

// Ports sharing an IRQ are ORed together, so one that falls quiet does not lower the line while
// the other still asks for service.
void update_irq_lines(PcIo& io) {
  bool level[8] = {};
  for (const PcComPort& c : io.com)
    if (uart_irq_line(c.uart)) level[irq_of(c.index)] = true;
  pic_set_line(io.pic, 3, level[3]);
  pic_set_line(io.pic, 4, level[4]);
}

// Without a registered routine the IRQ is masked, for IRQ 4 with bit 0x10, and then ended.
// Otherwise a request that nobody serves would keep the loop in take_interrupts running.
void default_irq_handler(PcIo& io, int irq) {
  io.pic.imr |= static_cast<std::uint8_t>(1 << irq);
  pic_write(io.pic, pic_command_port, pic_eoi);
}

// The CPU takes every pending interrupt, unless interrupts are disabled or
// a handler is running (its own end of interrupt comes back here).
void take_interrupts(PcIo& io) {
  if (io.cli_depth > 0 || io.in_interrupt || !io.memory) return;
  for (;;) {
    // Worked out again on each round, because the handler just run may have cleared its cause or
    // another port may have raised one.
    update_irq_lines(io);
    int irq = pic_pending(io.pic);
    if (irq < 0) return;
    pic_acknowledge(io.pic, irq);
    FarPtr handler = dos_get_vector(*io.memory, static_cast<std::uint8_t>(pic_vector_base + irq));
    // Port accesses by the handler lead back into take_interrupts on the same thread; this flag
    // makes them return at once, so handlers do not nest.
    io.in_interrupt = true;
    const HostRoutineEntry* found = nullptr;
    for (const HostRoutineEntry& r : io.routines)
      if (r.routine && r.address == handler) found = &r;
    if (found) found->routine(found->ctx);
    else default_irq_handler(io, irq);
    io.in_interrupt = false;
  }
}

LineFormat format_of(const Uart8250& u) {
  LineFormat f;
  std::uint16_t divisor = uart_divisor(u);
  // An unset divisor gives 0 baud instead of a division by zero. As for the other fields, an LCR
  // of 0x1A reads as 7 data bits, even parity and 1 stop bit.
  f.baud = divisor ? uart_clock_rate / divisor : 0;
  f.data_bits = 5 + (u.lcr & 0x03);
  f.parity = (u.lcr & 0x08) ? ((u.lcr & 0x10) ? 'E' : 'O') : 'N';
  f.stop_bits = (u.lcr & 0x04) ? 2 : 1;
  f.dtr = u.mcr & mcr_dtr;
  f.rts = u.mcr & mcr_rts;
  return f;
}

// Offers the waiting byte to the host line. A refused byte is retried on later calls until
// tx_stall_limit has passed since its start; it is then dropped, and refusing makes further
// refused bytes drop at once until the line takes one. A byte without a connection is counted and
// finished as if sent, so the program does not hang on its transmitter.
void serve_transmitter(PcComPort& c, Nanos now) {
  Uart8250& u = c.uart;
  if (uart_tx_waiting(u)) {
    LineWrite r = c.line ? line_write(c.line, u.tx_byte) : LineWrite::unconnected;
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
  serve_transmitter(c, io.now());
  if (reg == uart_msr && c.line) uart_set_modem_lines(c.uart, line_modem_status(c.line));
  // The read may empty the receiver; comparing data-ready before and after shows when to wake a
  // thread waiting in pc_line_received.
  bool was_ready = c.uart.lsr & lsr_data_ready;
  std::uint8_t v = uart_read(c.uart, reg);
  if (was_ready && !(c.uart.lsr & lsr_data_ready)) io.receiver_free.notify_all();
  return v;
}

void uart_out(PcIo& io, PcComPort& c, int reg, std::uint8_t value) {
  Nanos now = io.now();
  serve_transmitter(c, now);
  uart_write(c.uart, reg, value, now);
  // With DLAB clear this was a byte to send, which is offered at once; with DLAB set it was half
  // of the divisor.
  if (reg == uart_data && !(c.uart.lcr & lcr_dlab)) serve_transmitter(c, now);
  bool shapes_line = reg == uart_lcr || reg == uart_mcr || ((reg == uart_data || reg == uart_ier) && (c.uart.lcr & lcr_dlab));
  // Held back while DLAB is set, as the divisor may be half written; the LCR write that clears
  // DLAB passes on the finished format.
  if (shapes_line && c.line && !(c.uart.lcr & lcr_dlab)) line_set_format(c.line, format_of(c.uart));
}

void receive_from_line(void* ctx, const std::uint8_t* bytes, std::size_t count) {
  auto* c = static_cast<PcComPort*>(ctx);
  pc_line_received(*c->io, c->index, bytes, count);
}

}  // namespace

void pc_io_init(PcIo& io, ConventionalMemory& mem) {
  Hold hold(io.lock);
  io.memory = &mem;
  pic_reset(io.pic);
  for (int i = 0; i < pc_com_count; ++i) {
    uart_reset(io.com[i].uart);
    io.com[i].io = &io;
    io.com[i].index = i;
  }
}

// Returns an empty text on success. The line is opened before the lock is taken, so a slow open
// does not stall the bus; index must lie below pc_com_count.
std::string pc_attach_line(PcIo& io, int index, const LineAddress& where) {
  std::string error;
  SerialLine* line = line_open(where, error);
  if (!line) return error;
  Hold hold(io.lock);
  io.com[index].io = &io;
  io.com[index].index = index;
  io.com[index].line = line;
  return "";
}

void pc_start_lines(PcIo& io) {
  for (PcComPort& c : io.com)
    if (c.line) line_start(c.line, receive_from_line, &c);
}

void pc_stop_lines(PcIo& io) {
  {
    Hold hold(io.lock);
    io.stopping = true;
  }
  // Threads waiting for a free receiver wake, see stopping and return. The lines are closed with
  // the lock released, because such a thread must take it again to get that far.
  io.receiver_free.notify_all();
  for (PcComPort& c : io.com) {
    line_close(c.line);
    c.line = nullptr;
  }
}

std::uint8_t io_in_byte(PcIo& io, std::uint16_t port) {
  Hold hold(io.lock);
  int reg = 0;
  // A port that no device here answers reads as 0xFF.
  std::uint8_t v = 0xFF;
  if (PcComPort* c = uart_at(io, port, reg)) v = uart_in(io, *c, reg);
  else if (port == pic_command_port || port == pic_mask_port) v = pic_read(io.pic, port);
  take_interrupts(io);
  return v;
}

void io_out_byte(PcIo& io, std::uint16_t port, std::uint8_t value) {
  Hold hold(io.lock);
  int reg = 0;
  if (PcComPort* c = uart_at(io, port, reg)) uart_out(io, *c, reg, value);
  else if (port == pic_command_port || port == pic_mask_port) pic_write(io.pic, port, value);
  take_interrupts(io);
}

std::uint16_t io_in_word(PcIo& io, std::uint16_t port) {
  // Holding the recursive lock across both halves keeps other threads out between them. The low
  // byte comes from port, the high byte from port + 1.
  Hold hold(io.lock);
  std::uint8_t lo = io_in_byte(io, port);
  return static_cast<std::uint16_t>(lo | io_in_byte(io, static_cast<std::uint16_t>(port + 1)) << 8);
}

void io_out_word(PcIo& io, std::uint16_t port, std::uint16_t value) {
  Hold hold(io.lock);
  io_out_byte(io, port, static_cast<std::uint8_t>(value));
  io_out_byte(io, static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

PcBusHold::PcBusHold(PcIo& bus) : io(bus) { io.lock.lock(); }
PcBusHold::~PcBusHold() { io.lock.unlock(); }

// Keeps the lock until the matching enable, so other threads cannot touch the devices meanwhile.
// Calls nest, but both halves of a pair must come from the same thread.
void cpu_disable_interrupts(PcIo& io) {
  io.lock.lock();
  ++io.cli_depth;
}

void cpu_enable_interrupts(PcIo& io) {
  // The outermost enable takes what became pending in between, while the lock is still held.
  if (--io.cli_depth == 0) take_interrupts(io);
  io.lock.unlock();
}

void pc_register_routine(PcIo& io, FarPtr address, HostRoutine routine, void* ctx) {
  Hold hold(io.lock);
  for (HostRoutineEntry& r : io.routines)
    if (!r.routine || r.address == address) {
      r = {address, routine, ctx};
      return;
    }
}

FarPtr pc_get_vector(PcIo& io, std::uint8_t vector) {
  Hold hold(io.lock);
  return dos_get_vector(*io.memory, vector);
}

void pc_set_vector(PcIo& io, std::uint8_t vector, FarPtr handler) {
  Hold hold(io.lock);
  dos_set_vector(*io.memory, vector, handler);
}

void pc_line_received(PcIo& io, int index, const std::uint8_t* bytes, std::size_t count) {
  // The caller must not hold the lock already: the wait below releases it one level, and the
  // reader that empties the receiver needs it.
  std::unique_lock<std::recursive_mutex> hold(io.lock);
  Uart8250& u = io.com[index].uart;
  for (std::size_t i = 0; i < count; ++i) {
    while (!uart_receive(u, bytes[i])) {
      if (io.stopping) return;
      io.receiver_free.wait(hold);
    }
    // After each byte, so a handler can fetch it before the next one arrives. The handler runs on
    // the thread that delivers the bytes.
    take_interrupts(io);
  }
}

void pc_wait_transmitter(PcIo& io, std::uint16_t port) {
  Nanos pause = 1'000'000;
  {
    Hold hold(io.lock);
    int reg = 0;
    PcComPort* c = uart_at(io, port, reg);
    if (!c || !c->uart.tx_busy) return;
    Nanos now = io.now();
    serve_transmitter(*c, now);
    if (!c->uart.tx_busy) return;
    // A byte already handed over ends at tx_done: with 87 µs left the sleep is 87 µs. One still
    // refused by the line gets the full 1 ms. The sleep is outside the lock so that receiving can
    // go on, and the caller must check again afterwards.
    if (c->uart.tx_handed && c->uart.tx_done - now < pause) pause = c->uart.tx_done - now;
  }
  if (pause > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(pause));
}
