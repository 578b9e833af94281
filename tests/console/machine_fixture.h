// The shared machine (tests/support) for console tests: the Image's screen
// area full of dots, nothing submitted (so the cursor shows), and ticks from
// counting memory accesses unless the BIOS event wait is asked for.
#pragma once

#include "support/machine.h"
#include "vm/console/console_codes.h"

using support::RuntimeError;

struct TestMachine : support::MachineFixture {
  explicit TestMachine(bool bios_wait = false, bool host_timer = false, bool own_directory = false)
      : MachineFixture(setup(bios_wait, host_timer, own_directory)) {
    for (Addr a = 0; a < screen_size; ++a) m.image.bytes[a] = '.';
    image_store_word(m.image, INPUT_END, 0xFFFF);
  }
  ~TestMachine() { close_feed(m); }
  static support::MachineSetup setup(bool bios_wait, bool host_timer, bool own_directory) {
    support::MachineSetup s;
    if (!bios_wait) s.configuration = support::nobios;
    s.host_timer = host_timer;
    s.own_directory = own_directory;
    return s;
  }
  std::uint8_t at(Addr a) const { return m.image.bytes[a]; }
};
