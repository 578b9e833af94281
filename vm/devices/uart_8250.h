// The 8250/16450 UART as the PC's serial ports have it: a plain device with
// reset and register read and write. It never touches a host line; the
// I/O bus (pc_io.cpp) hands it received bytes and takes its transmitted ones.
//
//   offset  DLAB=0 read   DLAB=0 write   DLAB=1
//   0       RBR receive   THR transmit   DLL divisor latch, low byte
//   1       IER           IER            DLM divisor latch, high byte
//   2       IIR           (FCR, ignored)
//   3       LCR: 0-1 word length - 5, 2 two stop bits, 3 parity on, 4 even,
//                5 stick parity, 6 break, 7 DLAB
//   4       MCR: 0 DTR, 1 RTS, 2 OUT1, 3 OUT2 (connects the interrupt to the
//                IRQ line), 4 loopback
//   5       LSR: 0 data ready, 1 overrun, 5 THR empty, 6 transmitter empty
//   6       MSR: 0-3 deltas of CTS, DSR, RI (trailing edge), DCD; 4-7 CTS, DSR, RI, DCD
//   7       SCR scratch
//
// IER bits: 0 received data, 1 THR empty, 2 line status, 3 modem status.
// IIR: 0x01 nothing pending, 0x04 received data, 0x02 THR empty, 0x00 modem status.
//
// Not emulated: the 16550 FIFO (FCR writes are ignored, IIR bits 6-7 stay 0),
// line status errors and their interrupt (parity, framing and overrun never
// happen: the line holds a byte back until RBR has been read), break, stick
// parity and loopback (the bits are stored and read back, with no effect).
// The transmit shift register is not modelled apart from THR: THR empty and
// transmitter empty rise together, one character time after the write and
// not before the host line has taken the byte or the bus dropped it.
#pragma once

#include <cstdint>

#include "vm/devices/nanos.h"

enum UartRegister : int {
  uart_data = 0, uart_ier = 1, uart_iir = 2, uart_lcr = 3, uart_mcr = 4, uart_lsr = 5, uart_msr = 6, uart_scr = 7
};

constexpr std::uint8_t lsr_data_ready = 0x01;
constexpr std::uint8_t lsr_thr_empty = 0x20;
constexpr std::uint8_t lsr_tx_empty = 0x40;
constexpr std::uint8_t lcr_dlab = 0x80;
constexpr std::uint8_t mcr_dtr = 0x01, mcr_rts = 0x02, mcr_out2 = 0x08;
constexpr std::uint8_t msr_cts = 0x10, msr_dsr = 0x20, msr_ri = 0x40, msr_dcd = 0x80;

constexpr std::uint32_t uart_clock_rate = 115200;  // 1.8432 MHz / 16

struct Uart8250 {
  std::uint8_t rbr = 0, ier = 0, lcr = 0, mcr = 0, lsr = lsr_thr_empty | lsr_tx_empty, scr = 0;
  std::uint8_t dll = 0, dlm = 0;
  std::uint8_t modem_lines = 0;  // MSR bits 4-7 as the line gives them
  std::uint8_t msr_deltas = 0;   // MSR bits 0-3, cleared by reading MSR
  bool thre_pending = false;     // the THR-empty interrupt, cleared by reading IIR or writing THR
  // The byte being transmitted: written at tx_start, handed to the host line
  // (tx_handed) and done one character time later.
  bool tx_busy = false;
  bool tx_handed = false;
  std::uint8_t tx_byte = 0;
  Nanos tx_start = 0;
  Nanos tx_done = 0;
};

void uart_reset(Uart8250& u);
// A read with its side effects: RBR clears data ready, IIR clears a pending
// THR-empty interrupt, MSR clears the deltas.
std::uint8_t uart_read(Uart8250& u, int reg);
void uart_write(Uart8250& u, int reg, std::uint8_t value, Nanos now);

// The receiver takes a byte from the line; false (byte not taken) while RBR
// still holds an unread one.
bool uart_receive(Uart8250& u, std::uint8_t b);
// The interrupt output as it reaches the IRQ line (gated by OUT2).
bool uart_irq_line(const Uart8250& u);
// The modem input lines changed (MSR bits 4-7).
void uart_set_modem_lines(Uart8250& u, std::uint8_t lines);

// The transmitter: the byte waiting for the host line, if any.
bool uart_tx_waiting(const Uart8250& u);
// The host line took the byte (or it was dropped) at `now`.
void uart_tx_handed(Uart8250& u, Nanos now);
// Completes a transmission whose character time has passed.
void uart_advance(Uart8250& u, Nanos now);

std::uint16_t uart_divisor(const Uart8250& u);
// Bits on the line per character: start, data, parity and stop bits.
int uart_char_bits(const Uart8250& u);
// Nanoseconds per character at the programmed divisor (divisor 0 counts as 65536).
Nanos uart_char_time(const Uart8250& u);

// The character format and modem control outputs that the UART programs,
// as the host line behind it takes them.
struct LineFormat {
  std::uint32_t baud = 0;
  int data_bits = 8;
  char parity = 'N';  // 'N', 'E', 'O'
  int stop_bits = 1;
  bool dtr = false;
  bool rts = false;
  bool operator==(const LineFormat&) const = default;
};
LineFormat uart_line_format(const Uart8250& u);

// What the host line behind a UART did with a transmitted byte.
enum class LineWrite { taken, refused, unconnected };
