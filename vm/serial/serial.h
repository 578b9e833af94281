// The serial ports: UART driver, rings, block formats and the serial pump.
#pragma once

#include <cstdint>

struct Machine;

// One serial port's line settings (the driver adds its registers and rings).
// Defaults: 1200 baud, no parity, 8 data bits, 1 stop bit, no block formats.
struct PortRecord {
  std::uint16_t baud = 1200;
  char parity = 'N';
  std::uint8_t data_bits = 8;
  std::uint8_t stop_bits = 1;
  std::uint16_t rx_format = 0;  // 0 none, 2 P3BLK, 4 P3CMD
  std::uint16_t tx_format = 0;  // 0 none, 1 BLK, 2 P3BLK
};

struct Serial {
  int port_count = 0;
};

// Start-up step: counts the ports, gives each a PortRecord with the defaults.
void uart_init(Machine& m);
// The record of port n (1..port_count), or nullptr for any other n.
PortRecord* port_record(Machine& m, int n);
// Programs port n's UART from its record and installs its interrupt handler;
// an open port is closed and opened again.
void port_open(Machine& m, int n);
// Start-up step: installs each port's block-format handlers.
void formats_init(Machine& m);

void serial_pump(Machine& m);
