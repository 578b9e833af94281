// The serial ports: the PC's I/O space with its UARTs, the port records,
// the block formats and the serial pump.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "vm/devices/pc_io.h"
#include "vm/serial/formats.h"
#include "vm/serial/uart.h"

struct EventWait;
struct Machine;

struct Serial {
  int port_count = 0;
  std::array<PortRecord*, max_ports + 1> ports{};  // ports[1..port_count]
  PcIo pc;
  FormatState formats;
  // The idle sleeper that a received byte wakes; set once the tick timer
  // exists (formats_init), read by the interrupt handlers on the line threads.
  std::atomic<EventWait*> wake_on_receive{nullptr};
};
