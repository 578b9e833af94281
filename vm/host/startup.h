// The main program of quillon: start-up order, the run, the shutdown order.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "vm/backends/event_wait.h"

struct Machine;

int quillon_main(int argc, char** argv);

// How a machine is wired. quillon wires all of it; tests, fuzz targets and
// benchmarks leave out what would reach the real terminal, signals or clock.
struct Wiring {
  std::vector<std::string> switches;          // the DOS switches of the command line
  std::optional<std::string> configuration;   // the bytes of QUILLON.CFG, in place of the file
  bool front_end = true;      // false: no signal watch and no terminal (headless)
  bool host_timer = true;     // false: BIOS event waits are only counted, never post
  bool credit_lines = true;   // false: the console's shutdown writes nothing
  int listed_ports = 0;       // serial ports the BIOS lists beyond the attached lines
  Nanos (*now)() = nullptr;   // a clock of the caller's for the UARTs' character times
  void (*on_runtime_error)(Machine& m, int number, const Text& why) = nullptr;
};

// The in-process form: no front end, no host timer, no credit lines, and the
// configuration given as text (empty: every setting at its default).
Wiring in_process_wiring(std::string configuration = "");

// Wires the machine in the start-up order: the host lines and key script it
// is given, then the serial port records, the file slots, the configuration,
// the screen hooks with the front end, the tick timer, the Image, the serial
// formats and the key-macro list, each registering its shutdown step as it
// goes; last the tick services. An empty text, or what stopped the start-up
// (the caller ends the program; the steps already taken are in the exit chain).
std::string wire_machine(Machine& m, const Wiring& w);

// The shutdown: the exit chain newest first, then the host timer.
void machine_shutdown(Machine& m);

struct MachineShutdown {
  void operator()(Machine* m) const;
};
// A machine that runs its shutdown when it goes.
using OwnedMachine = std::unique_ptr<Machine, MachineShutdown>;
OwnedMachine new_machine();
// A new machine wired by `w`; a start-up that stops throws std::runtime_error.
OwnedMachine wired_machine(const Wiring& w);

// The Image set-up and its shutdown step.
void image_setup(Machine& m);
void image_release(Machine& m);
// The empty key-macro list, whose shutdown step frees the macros.
void macro_list_setup(Machine& m);

// Writes the dumps that the options ask for; a file that cannot be written
// ends the program with a disk write error.
void write_dumps(Machine& m);
