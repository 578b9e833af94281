// The whole machine: one record of the records of every subsystem, handed to
// every routine that needs it. Tests build as many machines as they like.
// What the host layer keeps of a machine sits behind its pointer `host`
// (vm/host/host.h), which no subsystem looks behind: this header includes
// the subsystems, the devices and the DOS services, and nothing of the host.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "vm/console/feed.h"
#include "vm/console/keyboard.h"
#include "vm/console/readiness.h"
#include "vm/console/timer.h"
#include "vm/console/window.h"
#include "vm/core/clock.h"
#include "vm/core/image.h"
#include "vm/core/interp.h"
#include "vm/core/text_interp.h"
#include "vm/exit_chain.h"
#include "vm/settings.h"
#include "vm/backends/host_pages.h"
#include "vm/devices/memory.h"
#include "vm/serial/serial.h"

// The host heap that holds port records, file slot records and key macros
// grows to at most this many bytes; beyond it the program ends with error 203.
constexpr std::uint32_t heap_limit = 128000;

struct EventWait;
struct Host;
struct Machine;

// What the subsystems reach of the host goes through these records of
// routines, which wire_machine fills in: the subsystems link no terminal and
// no thread.

// The host timer behind the BIOS event wait (INT 15h 83h) and the idle sleep
// beside it (vm/backends/event_wait.h), for the tick timer, the idle hint
// and the serial interrupt handlers.
struct EventWaitHooks {
  void (*set)(EventWait& w, std::uint32_t interval_us, std::atomic<std::uint8_t>* flag) = nullptr;
  void (*cancel)(EventWait& w) = nullptr;
  void (*sleep)(EventWait& w, Nanos timeout) = nullptr;
  void (*wake)(EventWait& w) = nullptr;
};

// The host side of the BIOS keyboard and of the display (vm/host/front_end.h),
// as the line editor reaches it: `tick` once a tick before the editor takes
// keys, `stopping` when the editor sees the machine stop. Left null, the
// editor takes only the keys already waiting.
struct FrontEndHooks {
  void (*tick)(Machine& m) = nullptr;
  void (*stopping)(Machine& m) = nullptr;
};

// The lines of host_warning: on standard error at once, or, while the
// terminal shows the machine, held until it is given back.
struct WarningLines {
  bool hold = false;     // the terminal shows the machine (the front end sets it)
  std::string held;      // for standard error once the terminal is given back
  bool written = false;  // a warning went to standard error before the terminal was taken
};

struct Machine {
  HostPages pages;
  ConventionalMemory memory{pages.base};
  EventWait* event_wait = nullptr;  // the host timer's record, for event_wait_hooks
  EventWaitHooks event_wait_hooks;
  Image image;
  std::uint16_t image_segment = 0;
  Interp interp;
  NameScan name_scan;
  Clock clock;
  Console console;
  TickTimer timer;
  Keyboard keyboard;
  KernelReadiness readiness;
  Feed feed;
  FrontEndHooks front_end_hooks;
  Serial serial;
  Settings settings;
  ExitChain exit_chain;
  WarningLines warnings;
  // The host layer's records (vm/host/host.h), made and freed by it; null
  // where the subsystems run alone.
  std::unique_ptr<Host, void (*)(Host*)> host{nullptr, nullptr};
  std::uint32_t heap_used = 0;
  std::uint64_t ticks = 0;  // ticks whose services have run
  std::uint64_t max_ticks = 0;      // --max-ticks: the run ends after this many ticks (0: no bound)
  bool tick_bound_reached = false;  // --max-ticks ended the run
  // --until-idle: asked after each tick's services; true ends the run.
  bool (*run_is_done)(Machine& m) = nullptr;
  // Ends the program with a run-time error: runs the exit chain, writes the
  // report line and exits with the error number. Tests may install their own.
  void (*on_runtime_error)(Machine& m, int number, const Text& why) = nullptr;
};

// How quillon ends when it cannot go on: every fatal outcome, start-up
// failures included. The exit chain runs first (so the terminal is restored
// and the credit lines are shown), then the report line of a run-time error
// on standard output, then the message, if any, on standard error after
// "quillon: ", and the program exits with the code.
struct Ending {
  int exit_code = 0;
  bool runtime_report = false;  // "Runtime error NNN at SSSS:OOOO."
  Text message;
  bool from_watch = false;  // on the signal watch thread, while the main thread still runs
};
[[noreturn]] void end_program(Machine& m, const Ending& how);

// Run-time errors: 2 file not found, 3 path not found, 5 access denied,
// 100 disk read, 101 disk write, 103 file not open, 203 heap overflow.
// The error number is the exit code.
[[noreturn]] void runtime_error(Machine& m, int number, const Text& why);

// A start-up that cannot go on (a bad option, a terminal or line that cannot
// be used) ends with exit code 2.
constexpr int exit_bad_start = 2;

// A line "quillon: text" on standard error; while the terminal shows the
// machine it waits until the terminal is given back.
void host_warning(Machine& m, const std::string& text);

// Takes bytes from the host heap budget; ends with error 203 when it is spent.
void heap_take(Machine& m, std::uint32_t bytes);
void heap_give(Machine& m, std::uint32_t bytes);
