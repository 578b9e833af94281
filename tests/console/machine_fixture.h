// A machine with its Image, window and (NOBIOS) timer, for console tests.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "vm/console/console_codes.h"
#include "vm/host/startup.h"
#include "vm/machine.h"

// Carries the error number out of the machine's error callback, so a test can catch it and
// compare.
struct RuntimeErrorThrown : std::runtime_error {
  int number;
  RuntimeErrorThrown(int n, const std::string& why) : std::runtime_error(why), number(n) {}
};

struct TestMachine {
  // Must stay declared before m: members are initialized in this order, and m refers to the
  // machine that owner holds.
  OwnedMachine owner;
  Machine& m;
  explicit TestMachine(bool bios_wait = false, bool host_timer = false)
      : owner(wired_machine(wiring(bios_wait, host_timer))), m(*owner) {
    for (Addr a = 0; a < screen_size; ++a) m.image.bytes[a] = '.';
    image_store_word(m.image, INPUT_END, 0xFFFF);  // nothing submitted: the cursor shows
  }
  ~TestMachine() { close_feed(m); }
  // Without bios_wait the machine starts with NOBIOS=TRUE; with it, the settings text is empty.
  static Wiring wiring(bool bios_wait, bool host_timer) {
    Wiring w = in_process_wiring(bios_wait ? "" : "NOBIOS=TRUE\r\n");
    w.host_timer = host_timer;
    // Throwing leaves the primitive at the point of the error, so the code after it does not run.
    w.on_runtime_error = [](Machine&, int number, const Text& why) { throw RuntimeErrorThrown(number, why); };
    return w;
  }
  std::uint8_t at(Addr a) const { return m.image.bytes[a]; }
  std::string text(Addr a, std::size_t n) const { return std::string(reinterpret_cast<const char*>(m.image.bytes + a), n); }
  void put(Addr a, const std::string& s) {
    for (char c : s) m.image.bytes[a++] = static_cast<std::uint8_t>(c);
  }
  void push(Cell w) { ps_push(m.image, w); }
  Cell pop() { return ps_pop(m.image); }
  // Pushes ( address count ) of a text placed at 0x8000.
  void push_text(const std::string& s) {
    put(0x8000, s);
    push(0x8000);
    push(static_cast<Cell>(s.size()));
  }
};
