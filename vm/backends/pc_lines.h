// The host behind the PC's I/O bus (vm/devices/pc_io.h): the bus lock, the
// host clock, and the serial lines behind the UARTs. The lines' reader
// threads deliver received bytes to the bus under its lock, which is also
// the CPU's interrupt flag.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "vm/devices/pc_io.h"
#include "vm/backends/serial_line.h"

struct PcLines;

// The line behind COM(index + 1).
struct PcLineEnd {
  PcLines* lines = nullptr;
  int index = 0;
  SerialLine* line = nullptr;
  Nanos received_due = 0;  // when the last byte taken from the line is fully in
};

struct PcLines {
  PcIo* io = nullptr;
  std::recursive_mutex lock;
  std::condition_variable_any receiver_free;
  std::array<PcLineEnd, pc_com_count> com;
  bool stopping = false;
};

// Becomes the host of the bus: its lock, the host clock, no line attached yet.
void pc_lines_connect(PcLines& lines, PcIo& io);
// Attaches host line `where` to COM(index + 1); returns an empty text or what went wrong.
std::string pc_attach_line(PcLines& lines, int index, const LineAddress& where);
// Starts the attached lines' reader threads.
void pc_start_lines(PcLines& lines);

// A host line (or a test) delivers received bytes to COM(index + 1); waits
// while RBR holds an unread byte, and on a line without a bit rate of its
// own until each byte's character time has passed. `after_quiet` says that
// nothing waited on the line before these bytes (as line_start's receiver
// gets it).
void pc_line_received(PcLines& lines, int index, const std::uint8_t* bytes, std::size_t count,
                      bool after_quiet = true);
