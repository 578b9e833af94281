// The PC's I/O space as quillon emulates it: the four UARTs at the BIOS's
// base addresses and the interrupt controller on the I/O port bus, and the
// CPU's interrupt delivery through the vector table in real-mode memory.
// What lies behind the bus on the host (its lock, the clock, the serial
// lines behind the UARTs) it reaches through PcIoHost, which the host lines
// (vm/backends/pc_lines.h) fill in.
//
//   0x020-0x021  interrupt controller (pic_8259.h)
//   0x2E8-0x2EF  COM4 UART, IRQ 3      0x2F8-0x2FF  COM2 UART, IRQ 3
//   0x3E8-0x3EF  COM3 UART, IRQ 4      0x3F8-0x3FF  COM1 UART, IRQ 4
//   anything else: reads give 0xFF, writes are ignored
//
// Interrupts: received bytes arrive on the lines' reader threads, and the
// CPU takes an interrupt whenever the controller has one pending and the
// interrupt flag is set: at once, on whichever thread raised it. The bus
// lock is the interrupt flag: cpu_disable_interrupts holds it, and every
// register access and every interrupt handler runs under it. A vector whose
// handler is not a routine of the program gets the BIOS's default handler,
// which masks the line and ends the interrupt.
//
// A line does not overrun the UART: the next received byte waits in the
// host's buffer (the peer's flow) until RBR has been read.
//
// Transmission: a byte written to THR goes to the host line at once and THR
// is empty again one character time (at the programmed rate and format)
// later. When the host line refuses the byte (its buffer is full: a
// pseudo-terminal nobody reads, a TCP peer that stalls) the UART keeps
// trying for tx_stall_limit; then the byte is dropped and counted, and so is
// every later byte that the line refuses, until it takes one again. Bytes
// sent while no host line is connected are dropped as on an unconnected
// line.
#pragma once

#include <array>
#include <cstdint>

#include "vm/devices/bios_area.h"
#include "vm/devices/memory.h"
#include "vm/devices/nanos.h"
#include "vm/devices/pic_8259.h"
#include "vm/devices/uart_8250.h"

constexpr Nanos tx_stall_limit = 500'000'000;
constexpr int pc_com_count = 4;

struct PcComPort {
  Uart8250 uart;
  int index = 0;
  bool refusing = false;           // the host line has refused bytes beyond the stall limit
  std::uint32_t tx_dropped = 0;    // bytes the host line refused
  std::uint32_t tx_unconnected = 0;  // bytes sent while no line was connected
};

using HostRoutine = void (*)(void* ctx);

struct HostRoutineEntry {
  FarPtr address = 0;
  HostRoutine routine = nullptr;
  void* ctx = nullptr;
};

// The host behind the bus. Left null, the bus runs on one thread with no
// lines: no lock, every UART unconnected.
struct PcIoHost {
  void* ctx = nullptr;
  // The bus lock, taken recursively around every access.
  void (*lock)(void* ctx) = nullptr;
  void (*unlock)(void* ctx) = nullptr;
  // COM(index + 1)'s line: takes a transmitted byte, gives the modem status
  // lines (MSR bits 4-7; false without a line), takes the line format.
  LineWrite (*write)(void* ctx, int index, std::uint8_t b) = nullptr;
  bool (*modem_status)(void* ctx, int index, std::uint8_t& lines) = nullptr;
  void (*set_format)(void* ctx, int index, const LineFormat& format) = nullptr;
  // A UART's RBR was read: a received byte waiting for it may come now.
  void (*receiver_free)(void* ctx) = nullptr;
  // Sleeps the caller, the bus not held.
  void (*pause)(void* ctx, Nanos duration) = nullptr;
  // Stops and closes every line.
  void (*stop_lines)(void* ctx) = nullptr;
};

struct PcIo {
  ConventionalMemory* memory = nullptr;  // holds the vector table
  Pic8259 pic;
  std::array<PcComPort, pc_com_count> com;
  std::array<HostRoutineEntry, 4> routines;
  int cli_depth = 0;
  bool in_interrupt = false;
  PcIoHost host;
  Nanos (*now)() = nullptr;  // the host's clock, or a test's
};

// Power-on: resets the devices and remembers where the vector table is.
void pc_io_init(PcIo& io, ConventionalMemory& mem);
// Stops and closes every host line.
void pc_stop_lines(PcIo& io);

std::uint8_t io_in_byte(PcIo& io, std::uint16_t port);
void io_out_byte(PcIo& io, std::uint16_t port, std::uint8_t value);
// Word accesses: the low byte at port, the high byte at port + 1.
std::uint16_t io_in_word(PcIo& io, std::uint16_t port);
void io_out_word(PcIo& io, std::uint16_t port, std::uint16_t value);

// Holds the bus for a scope, as a register access does: nothing else reaches
// the devices or the vector table meanwhile, and no interrupt is delivered.
struct PcBusHold {
  explicit PcBusHold(PcIo& io);
  ~PcBusHold();
  PcBusHold(const PcBusHold&) = delete;
  PcBusHold& operator=(const PcBusHold&) = delete;
  PcIo& io;
};

// CLI and STI; they nest. STI takes the interrupts that became pending.
void cpu_disable_interrupts(PcIo& io);
void cpu_enable_interrupts(PcIo& io);

// Makes `routine` the code at far address `address`: a vector that points
// there runs it as the interrupt handler.
void pc_register_routine(PcIo& io, FarPtr address, HostRoutine routine, void* ctx);
// INT 21h 35h and 25h, atomic against interrupt delivery.
FarPtr pc_get_vector(PcIo& io, std::uint8_t vector);
void pc_set_vector(PcIo& io, std::uint8_t vector, FarPtr handler);

// The line behind COM(index + 1) hands the UART a received byte, the bus
// held; false (not taken) while RBR still holds an unread one.
bool pc_receive_byte(PcIo& io, int index, std::uint8_t b);
// Sleeps a little while the transmitter of the UART at `port` is busy, so
// that polling LSR does not spin.
void pc_wait_transmitter(PcIo& io, std::uint16_t port);
