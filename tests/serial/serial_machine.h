// The shared machine (tests/support) whose BIOS lists `ports` serial ports,
// or with host lines for COM1.. as --com1.. name them, and every code
// bound. Received bytes are handed to the UARTs as a host line would hand
// them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/machine.h"

struct SerialMachine : support::MachineFixture {
  explicit SerialMachine(int ports = 2) : MachineFixture(listing(ports)) {}
  // A line that cannot be attached stops the start-up: start_error says why.
  explicit SerialMachine(const std::vector<std::string>& lines) : MachineFixture(attaching(lines)) {}
  static support::MachineSetup listing(int ports) {
    support::MachineSetup s;
    s.listed_ports = ports;
    s.codes = support::Codes::all;
    return s;
  }
  static support::MachineSetup attaching(const std::vector<std::string>& lines) {
    support::MachineSetup s;
    s.lines = lines;
    s.may_stop = true;
    s.codes = support::Codes::all;
    return s;
  }

  PortRecord& port(int n) { return *port_record(m, n); }

  void open(int n, std::uint16_t baud = 38400, char parity = 'N', int data_bits = 8, int stop_bits = 1) {
    PortRecord& p = port(n);
    p.baud = baud;
    p.parity = parity;
    p.data_bits = static_cast<std::uint8_t>(data_bits);
    p.stop_bits = static_cast<std::uint8_t>(stop_bits);
    port_open(m, n);
  }

  // No thread reads the UART here, so a byte that RBR refuses would wait for
  // ever (a wrong interrupt wiring or priority): it fails the test instead.
  void arrive(int n, const std::vector<std::uint8_t>& bytes) {
    std::lock_guard<std::recursive_mutex> hold(m.host->pc_lines.lock);
    for (std::size_t i = 0; i < bytes.size(); ++i)
      if (!pc_receive_byte(m.serial.pc, n - 1, bytes[i])) {
        ADD_FAILURE() << "COM" << n << " took " << i << " of " << bytes.size()
                      << " bytes: RBR still holds an unread byte, so no interrupt moved it to the ring";
        return;
      }
  }
  void arrive_run(int n, std::size_t count, std::uint8_t first = 0) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    arrive(n, bytes);
  }

  // Runs primitive `code` on the stack given (bottom first); returns the stack after it.
  using MachineFixture::run;
  std::vector<Cell> run(int code, const std::vector<Cell>& cells) {
    m.image.ps = PS_EMPTY;
    push(cells);
    m.interp.code_table[static_cast<std::size_t>(code)](m);
    return take_stack();
  }

  std::uint8_t in(std::uint16_t port) { return io_in_byte(m.serial.pc, port); }
  void out(std::uint16_t port, std::uint8_t v) { io_out_byte(m.serial.pc, port, v); }
};
