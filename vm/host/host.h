// The host's records of a machine: what quillon's host layer keeps beside
// the subsystems (the front end, the file slots, the options, the script and
// the monitor, the host timer and the lines behind the I/O bus). The machine
// reaches them through its pointer (Machine::host), which new_machine fills;
// the subsystems never look behind it.
#pragma once

#include <cstdint>
#include <string>

#include "vm/backends/event_wait.h"
#include "vm/backends/pc_lines.h"
#include "vm/host/files.h"
#include "vm/host/front_end.h"
#include "vm/host/monitor.h"
#include "vm/host/options.h"
#include "vm/host/script.h"

struct Machine;

// The terminal front end lends the real terminal to a host command (screen
// suspended, terminal in its normal mode) and takes it back afterwards. Both
// stay null where no terminal is shown (headless runs, tests).
struct TerminalHandover {
  void (*suspend)(Machine& m) = nullptr;
  // After the command, before resume: shows how it ended and waits for a
  // key, so its output can be read before the window covers it.
  void (*pause)(Machine& m, const std::string& outcome) = nullptr;
  void (*resume)(Machine& m) = nullptr;
};

struct Host {
  EventWait event_wait;  // the host timer behind the BIOS event wait; the machine's event_wait points here
  PcLines pc_lines;      // the host behind the I/O bus of m.serial
  FrontEnd front_end;
  FileTable files;
  TerminalHandover terminal_handover;
  HostOptions options;
  Script script;
  Monitor monitor;
  bool kernel_source_told = false;  // the warning that the kernel file looks like a source is out
  std::uint32_t idle_ticks = 0;     // of --until-idle: ticks in a row in which the kernel waited
};

// Gives the machine its host records (new_machine does).
void attach_host(Machine& m);
