// The inner interpreter: code table, dispatch, kernel load and the loop.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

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

// Interpreter start: loads the kernel named by kernel_path, binds the codes,
// sets ip to BOOT_ADDR, resets the editor and feed, sets the clock if asked.
void load_kernel_and_bind(Machine& m, void (*bind)(CodeTable&));

// Text with line ends (printable characters, tabs, form feeds and Ctrl-Z,
// UTF-8 or code page 437 beyond ASCII), as a source or a program is and a
// kernel image (code fields, links, zero bytes) never is.
bool looks_like_source(const std::uint8_t* bytes, std::size_t n);
// The warning about a kernel file that looks like that.
std::string source_kernel_warning(const std::string& name);

// Runs until stop_requested (or, in the browser, return_requested).
void run_interpreter(Machine& m);

// Runs at most max_steps steps (or until stop_requested); returns the steps run.
// For tests and fuzzing.
std::uint64_t run_steps(Machine& m, std::uint64_t max_steps);

// One step by the plain algorithm: fetch, dispatch, and the tick services
// when a tick is pending. The fast loop above is tested against it.
void interpreter_step(Machine& m);
void run_tick_services(Machine& m);
