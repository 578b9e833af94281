// The machine in the page's Worker. The page starts it with quillon's
// arguments (the DOS switches and options of its settings and URL), then
// runs it in slices: a Worker has one thread, and it must come back to the
// browser now and then to take the page's keys and to wait for the clock.
//
// A slice runs the interpreter loop in bounded runs and posts the BIOS event
// wait between them when the browser's clock has passed its deadline, so a
// word that runs long still ticks. When the kernel gives its idle hint the
// loop returns (vm/core/interp.h), and the Worker waits in the browser's
// timer until the next tick is due, as quillon sleeps in the hint: an idle
// kernel costs the page next to nothing. At the next slice the tick that
// ends the wait is taken at once, as after the sleep.
//
// Alt-X ends the machine through the shutdown; the credit lines go to the
// page. A run-time error ends the program as it does a process (exit), which
// the Worker's script catches and shows with its number.
#include <emscripten.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "vm/host/host.h"
#include "vm/host/host_codes.h"
#include "vm/host/kernel_file.h"
#include "vm/host/monitor.h"
#include "vm/host/options.h"
#include "vm/host/startup.h"
#include "vm/machine.h"
#include "vm/devices/cp437.h"
#include "vm/devices/pc_keys.h"
#include "web/event_wait.h"
#include "web/lines.h"
#include "web/page_keys.h"

namespace {

constexpr char version_text[] = " quillon " QUILLON_VERSION " build " QUILLON_BUILD " ";

// A bounded run of the loop takes a fraction of a millisecond, so the clock
// is looked at far more often than a tick.
constexpr std::uint64_t steps_per_run = 20000;
// The idle sleep's own bound (a wait whose interval was cancelled).
constexpr Nanos idle_wait_limit = 25'000'000;
// How often the open monitor looks for the page's keys.
constexpr double monitor_poll_ms = 10;

Machine* machine = nullptr;
bool ended = false;

std::vector<std::string> split_arguments(const char* text) {
  std::vector<std::string> args;
  std::istringstream in(text);
  for (std::string a; in >> a;) args.push_back(a);
  return args;
}

double milliseconds(Nanos ns) { return static_cast<double>(ns) / 1e6; }

double finish(Machine& m) {
  if (!ended) {
    ended = true;
    if (std::string error; !monitor_finish(m, error)) host_warning(m, error);
    write_dumps(m);
    machine_shutdown(m);
  }
  return -1;
}

}  // namespace

extern "C" {

// Starts the machine with quillon's arguments, blank-separated. A start that
// cannot go on ends the program (exit) with its message on standard error.
EMSCRIPTEN_KEEPALIVE void web_start(const char* arguments) {
  machine = new_machine().release();
  Machine& m = *machine;
  ParsedCommandLine cl = parse_command_line(split_arguments(arguments));
  if (cl.verdict == OptionsVerdict::bad) end_program(m, Ending{exit_bad_start, false, cl.error});
  if (cl.verdict != OptionsVerdict::run)
    end_program(m, Ending{exit_bad_start, false, "the page runs the machine only: no --help, --version or --setup"});
  m.host->options = cl.options;
  Wiring wiring;
  wiring.switches = cl.switches;
  // The PC has its four serial ports, each unconnected until the page
  // attaches a line to it.
  wiring.listed_ports = pc_com_count;
  if (std::string error = wire_machine(m, wiring); !error.empty()) end_program(m, Ending{exit_bad_start, false, error});
  event_wait_attach_loop(m.host->event_wait, &m.interp.return_requested);
  // The monitor opens over the page's screen and stays open between slices.
  m.host->monitor.holds = true;
  if (std::string error = monitor_prepare(m); !error.empty()) end_program(m, Ending{exit_bad_start, false, error});
  m.console.version_text = version_text;
  draw_frame(m.console);
  load_kernel_and_bind(m, bind_all_codes);
}

// Runs the machine for about budget_ms milliseconds; returns how many
// milliseconds the Worker may wait before the next slice (0: at once), or -1
// once the machine has ended.
EMSCRIPTEN_KEEPALIVE double web_run(double budget_ms) {
  if (!machine || ended) return -1;
  Machine& m = *machine;
  Interp& in = m.interp;
  const Nanos start = host_now();
  const Nanos end = start + static_cast<Nanos>(budget_ms * 1e6);
  // While the monitor is open the machine stands still: no tick runs, and
  // serial bytes wait in the page's lines.
  if (monitor_is_open(m) && !page_monitor_keys(m)) return monitor_poll_ms;
  if (in.stop_requested) return finish(m);
  if (in.return_requested) {
    in.return_requested = false;
    page_deliver_received(m.host->pc_lines);
    event_wait_post_due(m.host->event_wait, start);
    wait_tick_hook(&m.timer);
    if (in.tick_pending) run_tick_services(m);
  }
  for (;;) {
    if (in.stop_requested) return finish(m);
    const Nanos now = host_now();
    if (in.return_requested) {
      const Nanos left = event_wait_time_left(m.host->event_wait, now, idle_wait_limit);
      if (left > 0) return milliseconds(left);
      in.return_requested = false;
      event_wait_post_due(m.host->event_wait, now);
      wait_tick_hook(&m.timer);
      if (in.tick_pending) run_tick_services(m);
      continue;
    }
    if (now >= end) return 0;
    event_wait_post_due(m.host->event_wait, now);
    page_deliver_received(m.host->pc_lines);
    // The monitor's stepping path runs the machine while it watches; it
    // returns at once when nothing is watched.
    if (!in.stepping_path(m)) run_steps(m, steps_per_run);
    else if (monitor_is_open(m)) return monitor_poll_ms;
  }
}

namespace {

// The interrupt key acts at once, between two runs of the loop, never
// waiting behind typed keys; the others wait for the front end's tick.
void key_from_page(PcKey k) {
  if (k == interrupt_key && machine) press_interrupt(*machine);
  else page_key(k);
}

}  // namespace

// Keys from the page's key events, as the enhanced keyboard gives them
// (vm/devices/pc_keys.h): a special key by its key-script name with the
// modifiers (KeyModifier bits), a typed Unicode character, Ctrl or Alt with
// the key's own letter or digit (its place on the US layout).
EMSCRIPTEN_KEEPALIVE void web_key_special(const char* name, int mods) {
  for (int k = 0; k <= static_cast<int>(SpecialKey::f12); ++k)
    if (special_key_name(static_cast<SpecialKey>(k)) == name) key_from_page(pc_special_key(static_cast<SpecialKey>(k), mods));
}

EMSCRIPTEN_KEEPALIVE void web_key_char(int unicode) {
  const int code = cp437_from_unicode(static_cast<char32_t>(unicode));
  if (code >= 0) key_from_page(pc_char_key(static_cast<std::uint8_t>(code)));
}

EMSCRIPTEN_KEEPALIVE void web_key_ctrl(int letter) {
  if (letter >= 'a' && letter <= 'z') key_from_page(pc_char_key(static_cast<std::uint8_t>(letter - 'a' + 1)));
}

// The monitor key, Ctrl-] (or the page's button): the monitor opens at the
// next step boundary, or, while it is open, the machine runs on.
// The keys typed before it are the kernel's, in their order.
EMSCRIPTEN_KEEPALIVE void web_key_monitor() {
  if (!machine) return;
  if (!monitor_is_open(*machine)) page_type_keys(*machine);
  raise_monitor(machine->interp);
}

EMSCRIPTEN_KEEPALIVE void web_key_alt(int ascii) {
  if (std::optional<PcKey> k = pc_alt_key(static_cast<char>(ascii))) key_from_page(*k);
}

// The glyph of each code of the screen, for the page's font.
EMSCRIPTEN_KEEPALIVE const char32_t* web_glyphs() { return cp437_unicode; }

// The page attaches a line to COM(index + 1), or takes it away; bytes that
// arrived on it.
EMSCRIPTEN_KEEPALIVE void web_attach_line(int index) {
  if (machine && index >= 0 && index < pc_com_count) page_attach_line(machine->host->pc_lines, index);
}
EMSCRIPTEN_KEEPALIVE void web_detach_line(int index) {
  if (machine && index >= 0 && index < pc_com_count) page_detach_line(machine->host->pc_lines, index);
}
EMSCRIPTEN_KEEPALIVE void web_line_byte(int index, int byte) {
  const auto b = static_cast<std::uint8_t>(byte);
  if (machine && index >= 0 && index < pc_com_count) page_line_received(machine->host->pc_lines, index, &b, 1);
}

EMSCRIPTEN_KEEPALIVE int web_exit_code() { return machine ? machine->host->front_end.exit_code : 0; }

// The 1024 bytes of SCREEN, for the page's tests and its copy of the screen.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_screen() { return machine && machine->image.bytes ? machine->image.bytes : nullptr; }

}  // extern "C"
