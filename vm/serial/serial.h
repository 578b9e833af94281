// The serial ports: UART driver, rings, block formats and the serial pump.
#pragma once

struct Machine;

struct Serial {
  int port_count = 0;
};

void serial_pump(Machine& m);
