// The serial port driver: programs the PC's UARTs through their registers,
// receives by interrupt into a 4096-byte ring per port and transmits from a
// 4096-byte ring per port by polling the line status.
#pragma once

#include <atomic>
#include <cstdint>

#include "vm/devices/bios_area.h"

struct Machine;

constexpr int max_ports = 4;
constexpr std::uint16_t ring_size = 4096;

// Where the program's interrupt handlers sit in real-mode memory.
constexpr FarPtr irq3_handler_address = far_ptr(0x0070, 0x0103);
constexpr FarPtr irq4_handler_address = far_ptr(0x0070, 0x0104);

struct PortRecord {
  std::uint16_t data_reg = 0;  // base: data register (divisor latch low byte with DLAB)
  std::uint16_t ier_reg = 0;   // base + 1
  std::uint16_t iir_reg = 0;   // base + 2
  std::uint16_t lcr_reg = 0;   // base + 3
  std::uint16_t mcr_reg = 0;   // base + 4
  std::uint16_t lsr_reg = 0;   // base + 5
  std::uint16_t msr_reg = 0;   // base + 6 (recorded, not used)
  std::uint8_t irq_vector = 0;  // 0x0B (IRQ 3) or 0x0C (IRQ 4)
  std::uint8_t irq_mask = 0;    // 0x08 or 0x10 in the controller's mask
  std::uint16_t baud = 1200;
  char parity = 'N';  // 'N', 'E' or 'O'
  std::uint8_t data_bits = 8;
  std::uint8_t stop_bits = 1;
  std::uint16_t divisor = 0;
  std::uint8_t line_control = 0;
  FarPtr saved_vector = 0;  // the handler on irq_vector before port_open
  // The receive ring: the interrupt handler changes only rx_buf, rx_head and
  // rx_count; rx_count is atomic because the program reads it without
  // disabling interrupts.
  std::uint8_t rx_buf[ring_size] = {};
  std::atomic<std::uint16_t> rx_count{0};
  std::uint16_t rx_head = 0;
  std::uint16_t rx_tail = 0;
  std::uint8_t tx_buf[ring_size] = {};
  std::uint16_t tx_count = 0;
  std::uint16_t tx_head = 0;
  std::uint16_t tx_tail = 0;
  std::uint16_t rx_format = 0;  // 0 none, 2 P3BLK, 4 P3CMD
  std::uint16_t tx_format = 0;  // 0 none, 1 BLK, 2 P3BLK
  std::atomic<std::uint8_t> is_open{0};
  std::uint32_t rx_dropped = 0;  // bytes that arrived while the ring was full
};

// Start-up step: counts the ports that the BIOS lists, gives each a PortRecord
// with the defaults, registers uart_exit.
void uart_init(Machine& m);
void uart_exit(Machine& m);
// The word at 0040:(2n - 2).
std::uint16_t com_base(Machine& m, int n);
// The record of port n (1..port_count), or nullptr for any other n.
PortRecord* port_record(Machine& m, int n);
// Programs port n's UART from its record and installs its interrupt handler;
// an open port is closed and opened again. Ignored outside 1..port_count.
void port_open(Machine& m, int n);
// Masks the IRQ line and puts the saved vector back.
void port_close(Machine& m, int n);
void port_put(Machine& m, int n, std::uint8_t b);
// The next received byte; false (and no byte) when the port is not open or
// nothing is waiting.
bool port_get(Machine& m, int n, std::uint8_t& b);
void port_flush_rx(Machine& m, int n);
// Writes every waiting byte to the UART; returns when tx_buf is empty.
void port_send_pending(Machine& m, int n);
void irq3_handler(Machine& m);
void irq4_handler(Machine& m);
