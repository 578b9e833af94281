#include "vm/host/startup.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "vm/host/config.h"
#include "vm/host/host.h"
#include "vm/host/host_codes.h"
#include "vm/host/kernel_file.h"
#include "vm/host/screen_text.h"
#include "vm/host/setup.h"
#include "vm/machine.h"
#include "vm/backends/dos_names.h"
#include "vm/backends/host_io.h"

namespace {

constexpr char version_text[] = " quillon " QUILLON_VERSION " build " QUILLON_BUILD " ";
// --until-idle met the --max-ticks bound first: the exit code of timeout(1).
constexpr int exit_bound_before_idle = 124;

// Before start-up: makes the host lines the host of the I/O bus, opens the
// lines that --com1..--com4 name, lists ports 1..k in the BIOS data area for
// the highest k given, and starts the lines. Returns an empty text, or what
// went wrong (nothing is left open).
std::string attach_serial_lines(Machine& m) {
  PcIo& io = m.serial.pc;
  pc_lines_connect(m.host->pc_lines, io);
  pc_io_init(io, m.memory);
  int highest = 0;
  for (int i = 0; i < pc_com_count; ++i) {
    const std::string& text = m.host->options.com[static_cast<std::size_t>(i)];
    if (text.empty()) continue;
    LineAddress where;
    std::string error = parse_line_address(text, where);
    if (error.empty()) error = pc_attach_line(m.host->pc_lines, i, where);
    if (!error.empty()) {
      pc_stop_lines(io);
      return "--com" + std::to_string(i + 1) + ": " + error;
    }
    highest = i + 1;
  }
  bios_list_serial_ports(m.memory, highest);
  pc_start_lines(m.host->pc_lines);
  return "";
}

void wire_tick_services(Machine& m) {
  auto& s = m.interp.tick_services;
  s[tick_clock] = clock_tick;
  s[tick_input_ready] = input_ready_test;
  s[tick_edit_keys] = edit_keys;
  s[tick_feed] = feed_tick;
  s[tick_serial_pump] = serial_pump;
}

// --until-idle: ticks in a row in which the kernel has waited for input
// before the run counts as done; one such tick can fall between a line's
// submission and the kernel's reading of it.
constexpr std::uint32_t idle_ticks_to_end = 5;

// Done once every key of the script is typed and taken, and the kernel has
// waited for a line with nothing waiting for a few ticks in a row. A kernel
// that runs neither hint is never done: --max-ticks bounds it.
bool until_idle_done(Machine& m) {
  const bool idle = session_idle(m);
  m.host->idle_ticks = idle ? m.host->idle_ticks + 1 : 0;
  return m.host->idle_ticks >= idle_ticks_to_end;
}

void write_dump(const std::string& file, const std::uint8_t* bytes, std::size_t count, const char* what,
                Text& failure) {
  if (file.empty()) return;
  std::string err = host_write_file(file, bytes, count);
  if (!err.empty() && failure.empty()) failure = std::string("cannot write the ") + what + " dump " + file + ": " + err;
}

// Blocks in a receive format come from whoever can send on the line; on a
// line the network reaches that is anyone there, and the remote kernel runs
// the command blocks it gets.
void warn_of_network_ports(Machine& m) {
  for (int n = 1; n <= m.serial.port_count && n <= pc_com_count; ++n) {
    const PortRecord* p = m.serial.ports[static_cast<std::size_t>(n)];
    const std::string& text = m.host->options.com[static_cast<std::size_t>(n - 1)];
    LineAddress where;
    if (!p || p->rx_format == 0 || text.empty() || !parse_line_address(text, where).empty()) continue;
    if (!line_reaches_network(where)) continue;
    host_warning(m, "warning: port " + std::to_string(n) + " takes blocks (RXFORMAT) from " + text +
                        ", which a peer on the network can reach; the remote kernel runs the IPS text of the "
                        "command blocks it gets, file writes included, as this user. Listen on loopback "
                        "(listen:PORT) and reach it through an SSH tunnel, or use a serial line (docs/remote.md)");
  }
}

}  // namespace

void image_setup(Machine& m) {
  m.image_segment = dos_allocate(m.memory, 0x1000);
  if (m.image_segment == 0) runtime_error(m, 203, "DOS memory cannot hold the 64 KiB Image");
  m.image.bytes = host_pages_window(m.pages, real_address(m.image_segment, 0));
  if (!m.image.bytes) runtime_error(m, 203, "the host cannot map the window of the 64 KiB Image");
  m.image.rs = RS_EMPTY;
  m.image.ps = PS_EMPTY;
  exit_chain_register(m.exit_chain, image_release);
}

void image_release(Machine& m) {
  dos_free(m.memory, m.image_segment);
  m.image.bytes = nullptr;
}

void macro_list_setup(Machine& m) {
  m.keyboard.macro_list = nullptr;
  exit_chain_register(m.exit_chain, release_macros);
}

Wiring in_process_wiring(std::string configuration) {
  Wiring w;
  w.configuration = std::move(configuration);
  w.front_end = false;
  w.host_timer = false;
  w.credit_lines = false;
  return w;
}

std::string wire_machine(Machine& m, const Wiring& w) {
  if (!m.host) attach_host(m);
  // The C++ run time has set up its heap, streams and handlers before main.
  if (w.on_runtime_error) m.on_runtime_error = w.on_runtime_error;
  if (!w.front_end) m.host->options.headless = true;
  m.max_ticks = m.host->options.max_ticks;
  // The host behind the subsystems: the timer of the BIOS event wait (its
  // thread started below, if wanted) and the front end's tick.
  m.event_wait_hooks = {event_wait_set, event_wait_cancel, event_wait_sleep, event_wait_wake};
  m.front_end_hooks = {front_end_tick, front_end_stopping};
  std::string error;
  if (!front_end_prepare(m, error)) return error;
  // The PC's hardware: the host lines behind the UARTs that the BIOS lists.
  error = attach_serial_lines(m);
  if (!error.empty()) return error;
  if (w.listed_ports > 0) bios_list_serial_ports(m.memory, w.listed_ports);
  if (w.now) m.serial.pc.now = w.now;

  uart_init(m);        // the serial port records; registers uart_exit
  file_table_init(m);  // every file slot empty; registers file_table_exit
  if (w.configuration)
    read_configuration_text(m, *w.configuration, w.switches);
  else
    read_configuration(m, w.switches);  // QUILLON.CFG and the switches; opens the configured ports
  if (w.front_end) warn_of_kernel_file(m);  // while standard error is still the user's
  if (w.front_end) warn_of_network_ports(m);
  console_init(m);                      // screen hooks, cursor hidden; registers console_exit
  m.console.write_credits = w.credit_lines;
  if (w.front_end && !front_end_start(m, error)) return error;  // signals and the terminal
  if (w.host_timer) event_wait_start(m.host->event_wait);             // the host timer behind the BIOS event wait
  timer_init(m);        // the tick source and the access hook; registers timer_exit
  image_setup(m);       // the 64 KiB Image from DOS; registers image_release
  formats_init(m);      // the ports' block-format handlers
  macro_list_setup(m);  // the empty key-macro list; registers release_macros
  wire_tick_services(m);
  if (m.host->options.until_idle) m.run_is_done = until_idle_done;
  return "";
}

void machine_shutdown(Machine& m) {
  exit_chain_run(m.exit_chain, m);
  event_wait_stop(m.host->event_wait);
}

void MachineShutdown::operator()(Machine* m) const {
  machine_shutdown(*m);
  delete m;
}

void attach_host(Machine& m) {
  m.host = {new Host, [](Host* h) { delete h; }};
  m.event_wait = &m.host->event_wait;
}

OwnedMachine new_machine() {
  OwnedMachine m(new Machine);
  attach_host(*m);
  return m;
}

OwnedMachine wired_machine(const Wiring& w) {
  OwnedMachine m = new_machine();
  if (std::string error = wire_machine(*m, w); !error.empty()) throw std::runtime_error(error);
  return m;
}

void write_dumps(Machine& m) {
  Text failure;
  write_dump(m.host->options.dump_image, m.image.bytes, 0x10000, "image", failure);
  write_dump(m.host->options.dump_video, video_memory(m.memory), video_bytes, "video", failure);
  if (!failure.empty()) runtime_error(m, 101, failure);
}

namespace {

// An IPS error in script mode: the run ends with this exit code.
constexpr int exit_ips_error = 1;

// The warnings of the command line, before anything starts.
void warn_about_arguments(Machine& m, const ParsedCommandLine& cl, bool script_mode) {
  // Part of a DOS command line is ignored, as DOS switches quillon does not
  // know; a word about it catches typing errors.
  for (const std::string& arg : cl.unknown_switches)
    host_warning(m, "unknown DOS switch " + arg +
                        ", ignored as DOS ignores it (the switches: /NOBIOS /SETCLOCK /SHOWCLOCK /SLOWVIDEO /REMOTE /X)");
  for (const std::string& arg : cl.unknown)
    host_warning(m, "ignoring " + arg + ", which is no DOS switch or option of quillon and names no file"
                                        " (see \"quillon --help\")");
  for (const std::string& arg : cl.extra_kernels)
    host_warning(m, "ignoring " + arg + ": the kernel file is " + cl.options.kernel_file);
  const HostOptions& o = cl.options;
  if (!script_mode && std_input_is_piped() && o.keys_file != "-" && !o.until_idle && o.print_screen == PrintScreen::none)
    host_warning(m, "standard input is not a terminal, so the keyboard is not read; \"--keys -\" types it"
                    " as a key script, and --until-idle ends the run once the kernel has taken it");
}

// Script mode without QUILLON.CFG runs the desktop kernel installed with
// quillon.
void choose_installed_kernel(Machine& m) {
  if (!m.host->options.kernel_file.empty() || !m.settings.config_missing) return;
  SetupSource source;
  std::string error;
  if (find_setup_source(source, error)) m.host->options.kernel_file = source.kernels + "/DESKTOP.BIN";
}

}  // namespace

int quillon_main(int argc, char** argv) {
  OwnedMachine owner = new_machine();
  Machine& m = *owner;
  ParsedCommandLine cl = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  switch (cl.verdict) {
    case OptionsVerdict::bad: end_program(m, Ending{exit_bad_start, false, cl.error + "\nTry \"quillon --help\"."});
    case OptionsVerdict::help: std::fputs(quillon_help_text, stdout); return 0;
    case OptionsVerdict::version: std::printf("%s\n", quillon_version_line); return 0;
    case OptionsVerdict::setup: {
      SetupSource source;
      std::string error;
      if (!find_setup_source(source, error) || !set_up_directory(cl.options.setup_dir, source, stdout, error))
        end_program(m, Ending{exit_bad_start, false, error});
      return 0;
    }
    case OptionsVerdict::run: break;
  }
  // Program text piped into standard input, as into gforth, when nothing
  // else is to be typed, is the program.
  std::string piped_program;
  if (std_input_is_piped() && cl.options.keys_file.empty() && cl.options.script.empty()) {
    std::string error;
    if (!host_read_standard_input(piped_program, piped_program_limit, error))
      end_program(m, Ending{exit_bad_start, false, "cannot read the program on standard input: " + error});
    if (!looks_like_source(reinterpret_cast<const std::uint8_t*>(piped_program.data()), piped_program.size()))
      piped_program.clear();
  }
  const bool script_mode = !piped_program.empty() || !cl.options.script.empty();
  warn_about_arguments(m, cl, script_mode);

  front_end_catch_signals(m);
  m.host->options = cl.options;
  if (!std_streams_are_terminals()) m.host->options.headless = true;
  // Without a terminal a script ends once its last line has run; with one
  // the session stays open for typing.
  const bool to_terminal = std_output_is_terminal() && !m.host->options.headless;
  if (script_mode && !to_terminal) m.host->options.until_idle = true;
  const bool transcript_to_stdout = script_mode && !std_output_is_terminal() && m.host->options.print_screen == PrintScreen::none;
  if (std::string error = script_prepare(m, piped_program, transcript_to_stdout); !error.empty())
    end_program(m, Ending{exit_bad_start, false, error});
  Wiring wiring;
  wiring.switches = cl.switches;
  if (std::string error = wire_machine(m, wiring); !error.empty()) end_program(m, Ending{exit_bad_start, false, error});
  script_type(m);
  // Standard output carries the transcript alone.
  m.console.transcript_on_stdout = transcript_to_stdout;
  if (script_mode) choose_installed_kernel(m);

  if (std::string error = monitor_prepare(m); !error.empty()) end_program(m, Ending{exit_bad_start, false, error});

  m.console.version_text = version_text;
  draw_frame(m.console);
  load_kernel_and_bind(m, bind_all_codes);
  run_interpreter(m);
  if (std::string error; !monitor_finish(m, error)) runtime_error(m, 101, error);
  const std::string screen = screen_text(m, m.host->options.print_screen);
  write_dumps(m);
  if (std::string error; !script_finish(m, error)) runtime_error(m, 101, error);

  machine_shutdown(m);
  // After the credit lines, so that a script finds the screen at the end.
  std::fputs(screen.c_str(), stdout);
  if (m.host->script.errors > 0 && m.host->front_end.exit_code == 0) return exit_ips_error;
  if (m.host->options.until_idle && m.tick_bound_reached && m.host->front_end.exit_code == 0) {
    std::fflush(stdout);
    host_warning(m, "the kernel was not idle by tick " + std::to_string(m.host->options.max_ticks) +
                        " (--max-ticks), so the run ended there");
    return exit_bound_before_idle;
  }
  return m.host->front_end.exit_code;  // 0, or 255 after Ctrl-C
}
