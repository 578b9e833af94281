#include "vm/host/startup.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "vm/host/config.h"
#include "vm/host/host_codes.h"
#include "vm/machine.h"

void image_setup(Machine& m) {
  m.image_segment = dos_allocate(m.memory, 0x1000);
  if (m.image_segment == 0) runtime_error(m, 203, "DOS memory cannot hold the 64 KiB Image");
  m.image.bytes = real_pointer(m.memory, m.image_segment, 0);
  m.image.rs = RS_EMPTY;
  m.image.ps = PS_EMPTY;
  exit_chain_register(m.exit_chain, image_release);
}

void image_release(Machine& m) {
  dos_free(m.memory, m.image_segment);
  m.image.bytes = nullptr;
}

static void macro_list_setup(Machine& m) {
  m.keyboard.macro_list = nullptr;
  exit_chain_register(m.exit_chain, release_macros);
}

static void wire_tick_services(Machine& m) {
  auto& s = m.interp.tick_services;
  s[tick_clock] = clock_tick;
  s[tick_input_ready] = input_ready_test;
  s[tick_edit_keys] = edit_keys;
  s[tick_feed] = feed_tick;
  s[tick_serial_pump] = serial_pump;
}

int quillon_main(int argc, char** argv) {
  auto owner = std::make_unique<Machine>();
  Machine& m = *owner;
  std::vector<std::string> args(argv + 1, argv + argc);
  read_configuration(m, args);
  console_init(m);
  event_wait_start(m.event_wait);
  timer_init(m);
  image_setup(m);
  macro_list_setup(m);
  wire_tick_services(m);

  m.console.version_text = " quillon 1.0 build 26 ";
  draw_frame(m.console);
  load_kernel_and_bind(m, bind_all_codes);
  run_interpreter(m);

  exit_chain_run(m.exit_chain, m);
  event_wait_stop(m.event_wait);
  return 0;
}
