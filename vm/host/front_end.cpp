#include "vm/host/front_end.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "vm/host/host.h"
#include "vm/machine.h"
#include "vm/backends/break_signals.h"
#include "vm/backends/host_io.h"
#include "vm/backends/terminal.h"

namespace {

constexpr int exit_terminal_gone = 129;    // as for a hang-up
constexpr PcKey stop_key{0x00, scan_alt_x};

void wake_idle(void* ctx) { event_wait_wake(static_cast<Machine*>(ctx)->host->event_wait); }

// The terminal's interrupt key, taken as a signal on the watch thread: the
// loop sees the flag between two steps, a loop that never ticks too.
void raise_interrupt(void* ctx) {
  Machine& m = *static_cast<Machine*>(ctx);
  raise_interrupt(m.interp);
  event_wait_wake(m.host->event_wait);
}

// The monitor key, the same way: the monitor opens at the next step boundary.
void raise_monitor_key(void* ctx) {
  Machine& m = *static_cast<Machine*>(ctx);
  raise_monitor(m.interp);
  event_wait_wake(m.host->event_wait);
}

// Runs on the watch thread while the main thread is frozen in a loop that
// never ticked: the same shutdown as after Alt-X, then the exit.
[[noreturn]] void shutdown_from_watch(void* ctx, int signal) {
  Machine& m = *static_cast<Machine*>(ctx);
  m.host->front_end.exit_code = break_exit_code(signal);
  end_program(m, Ending{m.host->front_end.exit_code, false, "", true});
}

void lend_terminal(Machine& m) { terminal_suspend(*m.host->front_end.terminal); }
void pause_for_key(Machine& m, const std::string& outcome) { terminal_pause(*m.host->front_end.terminal, outcome); }
void take_terminal_back(Machine& m) { terminal_resume(*m.host->front_end.terminal); }

}  // namespace

// A key script read from standard input ("--keys -"): far more than any
// session types, and still a bound on what is held.
constexpr std::size_t piped_script_limit = 1 << 20;

// Both failures put the source in front of the message they received, as standard input has no
// path to name.
static bool load_piped_key_script(KeyScript& script, std::string& error) {
  std::string text;
  if (!host_read_standard_input(text, piped_script_limit, error)) {
    error = "cannot read the key script from standard input: " + error;
    return false;
  }
  if (!parse_key_script(text, script, error)) {
    error = "key script on standard input, " + error;
    return false;
  }
  return true;
}

bool front_end_prepare(Machine& m, std::string& error) {
  const std::string& keys = m.host->options.keys_file;
  Typing& typing = m.keyboard.typing;
  if (keys == "-") {
    if (!load_piped_key_script(typing.script, error)) return false;
  } else if (!keys.empty() && !load_key_script(keys, typing.script, error)) {
    return false;
  }
  return m.host->options.headless || terminal_usable(error);
}

void front_end_catch_signals(Machine& m) {
  break_watch_start(BreakWatch{wake_idle, shutdown_from_watch, raise_interrupt, raise_monitor_key, &m});
}

bool front_end_start(Machine& m, std::string& error) {
  front_end_catch_signals(m);
  m.console.end_display = front_end_exit;
  // The program checked the terminal before the start-up; a machine started
  // without one runs headless.
  if (std::string unusable; m.host->options.headless || !terminal_usable(unusable)) return true;
  // The window would cover what was said about the start: it stays in
  // sight for a key or two seconds.
  if (m.warnings.written) host_wait_for_key(2000, [] { return break_signal() != 0; });
  m.host->front_end.terminal = terminal_start(error);
  if (!m.host->front_end.terminal) return false;
  m.host->front_end.screen_shown = true;
  m.warnings.hold = true;
  break_watch_interrupts(true);
  m.host->terminal_handover = {lend_terminal, pause_for_key, take_terminal_back};
  return true;
}

void front_end_tick(Machine& m) {
  FrontEnd& f = m.host->front_end;
  if (int sig = break_signal(); sig != 0 && f.exit_code == 0) {
    f.exit_code = break_exit_code(sig);
    m.interp.stop_requested = true;
    break_taken();
  }
  type_unheard_interrupt(m);
  if (f.terminal) {
    Nanos now = host_now();
    std::vector<PcKey> keys;
    if (!terminal_read_keys(*f.terminal, now, keys) && f.exit_code == 0) {
      f.exit_code = exit_terminal_gone;
      m.interp.stop_requested = true;
    }
    for (PcKey k : keys) {
      if (k == stop_key) {
        m.interp.stop_requested = true;
        break;
      }
      if (k == interrupt_key) press_interrupt(m);
      else if (k.ch == monitor_char) raise_monitor(m.interp);
      else typing_enqueue(m.keyboard.typing, k);
    }
    terminal_show(*f.terminal, m.console.video, m.console.cursor_visible, now);
  }
}

bool front_end_monitor_keys(Machine& m, std::vector<PcKey>& keys) {
  FrontEnd& f = m.host->front_end;
  if (int sig = break_signal(); sig != 0) {
    if (f.exit_code == 0) f.exit_code = break_exit_code(sig);
    m.interp.stop_requested = true;
    break_taken();
    return false;
  }
  if (!f.terminal) return false;
  terminal_show(*f.terminal, m.console.video, m.console.cursor_visible, host_now(), true);
  terminal_wait_input(*f.terminal, 20);
  if (!terminal_read_keys(*f.terminal, host_now(), keys)) {
    if (f.exit_code == 0) f.exit_code = exit_terminal_gone;
    m.interp.stop_requested = true;
    return false;
  }
  for (PcKey k : keys)
    if (k == stop_key) {
      m.interp.stop_requested = true;
      return false;
    }
  return true;
}

void front_end_show(Machine& m) {
  if (m.host->front_end.terminal) terminal_show(*m.host->front_end.terminal, m.console.video, m.console.cursor_visible, host_now(), true);
}

void front_end_stopping(Machine&) { break_taken(); }

void front_end_exit(Machine& m) {
  break_watch_interrupts(false);
  break_watch_stop();
  FrontEnd& f = m.host->front_end;
  m.host->terminal_handover = {};
  const std::vector<std::string> warnings = terminal_stop(f.terminal);
  f.terminal = nullptr;
  f.screen_shown = false;
  m.warnings.hold = false;
  for (const std::string& w : warnings) host_warning(m, w);
  if (const std::uint64_t dropped = m.keyboard.typing.dropped; dropped > 0)
    host_warning(m, std::to_string(dropped) + " typed keys were dropped (at most " +
                        std::to_string(typing_queue_limit) + " wait for the kernel)");
  if (const std::uint64_t cut = m.keyboard.typing.overlong_dropped; cut > 0)
    host_warning(m, std::to_string(cut) +
                        " typed characters were dropped: their line had filled the whole screen round to the input"
                        " area again, so it was refused as too long");
  if (!m.warnings.held.empty()) std::fputs(m.warnings.held.c_str(), stderr);
  m.warnings.held.clear();
}
