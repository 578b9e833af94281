// The inner interpreter: code table, dispatch and the loop.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "vm/core/image.h"

struct Machine;

using Primitive = void (*)(Machine&);
using CodeTable = std::array<Primitive, 256>;
using TickService = void (*)(Machine&);

// The periodic services, run once per tick between two primitives, in this order.
enum TickServiceSlot { tick_clock, tick_input_ready, tick_edit_keys, tick_feed, tick_serial_pump, tick_service_count };

struct Interp {
  Addr ip = BOOT_ADDR;  // next cell of the threaded list
  Addr wp = 0;          // parameter field of the word being executed
  Cell cw = 0;          // its code field; the low byte selects the primitive
  bool tick_pending = false;
  bool stop_requested = false;
  // Where the host cannot sleep in the idle hint (a browser's page), the
  // hint asks the loop to return instead, and the host runs it again when
  // the tick is due or a key comes; elsewhere the loop never tests it.
  bool return_requested = false;
  // The interrupt key: raised by the front end (raise_interrupt), from any
  // thread; the loop takes it between two steps. Without an abort vector it is passed back
  // as unheard, for the front end to type the key instead.
  std::atomic<bool> interrupt{false};
  bool interrupt_unheard = false;
  // The monitor key: raised like the interrupt (raise_monitor), from any
  // thread; the loop returns at the step boundary, and run_interpreter
  // hands the run to the stepping path, which opens the monitor there.
  std::atomic<bool> monitor_asked{false};
  // The kernel's abort vector (code 71): the word run on an interrupt or a
  // return-stack overflow (0: none) and the cell that gets the reason first.
  Addr abort_word = 0;
  Addr abort_reason = 0;
  // The return-stack floor (code 72, 0: none): while it is set and a vector
  // is registered, no push on the return stack goes below it; rs_bound is
  // the lowest value a push may give rs (note_rs_bound keeps it).
  Addr rs_floor = 0;
  int rs_bound = -0x20000;
  // Set while a debugger watches the run (a breakpoint, a watch, a trace:
  // the monitor of vm/host/monitor.h): run_interpreter hands the run to it,
  // which steps by interpreter_step and tests what it watches before each
  // step. It returns true when the machine has stopped, false when it
  // watches nothing any more and the fast loop is to go on.
  bool (*stepping_path)(Machine& m) = nullptr;
  CodeTable code_table{};
  std::array<TickService, tick_service_count> tick_services{};
};

#if defined(__EMSCRIPTEN__)
constexpr bool loop_returns_when_asked = true;
#else
constexpr bool loop_returns_when_asked = false;
#endif

void no_tick_service(Machine& m);

// Calls CodeTable[cw & 0xFF].
void dispatch(Machine& m, Cell cw);

// Fills all 256 entries with the no-operation primitive, then lets bind store
// the primitives of the codes it knows.
void fill_code_table(CodeTable& t, void (*bind)(CodeTable&));

// Runs until stop_requested (or, in the browser, return_requested).
void run_interpreter(Machine& m);

// Runs at most max_steps steps (or until stop_requested); returns the steps run.
// For tests and fuzzing.
std::uint64_t run_steps(Machine& m, std::uint64_t max_steps);

// One step by the plain algorithm: fetch, dispatch, and the tick services
// when a tick is pending. The fast loop above is tested against it.
void interpreter_step(Machine& m);
void run_tick_services(Machine& m);

// Why the abort vector runs: the reason its cell gets.
constexpr Cell abort_interrupted = 1, abort_rs_overflow = 2;

// Runs the abort vector as if the word at the step boundary had executed
// it: the reason into its cell, then the vector word; the return address
// that entering it pushes is exempt from the floor.
void take_abort_vector(Machine& m, Cell reason);

// Raises the interrupt (from any thread): the loop takes it between two steps.
void raise_interrupt(Interp& in);

// Raises the monitor key (from any thread), for the stepping path to take
// (take_monitor: true when it was raised); without one the loop drops it.
void raise_monitor(Interp& in);
bool take_monitor(Interp& in);

// Takes a raised interrupt at a step boundary: the vector with reason 1
// (true), or, with none registered, the key handed back as unheard.
bool take_interrupt(Machine& m);

// The lowest value rs may take by a push: the floor, or, while no floor or
// no vector is set, one that no push reaches.
constexpr int rs_no_floor = -0x20000;
inline void note_rs_bound(Interp& in) { in.rs_bound = in.rs_floor != 0 && in.abort_word != 0 ? in.rs_floor : rs_no_floor; }
inline int rs_floor_bound(const Interp& in) { return in.rs_bound; }
