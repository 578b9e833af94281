// An in-process machine for a test, wired as quillon wires it, without the
// terminal, the host timer and the credit lines unless the test asks for
// them. A run-time error is thrown as support::RuntimeError, so the test sees
// its number and reason and the test program goes on. The Image's stack and
// texts are within reach of a line each.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "support/files.h"
#include "vm/core/primitives.h"
#include "vm/host/host.h"
#include "vm/host/host_codes.h"
#include "vm/host/startup.h"
#include "vm/machine.h"

namespace support {

struct RuntimeError : std::runtime_error {
  int number;
  RuntimeError(int n, const std::string& why) : std::runtime_error(why), number(n) {}
};

inline void throw_runtime_error(Machine&, int number, const Text& why) { throw RuntimeError(number, why); }

// Which codes the code table binds: those the wiring leaves, the core's
// primitives, or all of quillon's.
enum class Codes { as_wired, core, all };

struct MachineSetup {
  std::string configuration;        // the text of QUILLON.CFG ("": every setting at its default)
  std::vector<std::string> switches;  // DOS switches of the command line
  std::vector<std::string> lines;   // host lines for COM1.., as --com1.. name them
  int listed_ports = 0;             // serial ports the BIOS lists beyond the lines
  bool host_timer = false;
  bool credit_lines = false;
  bool own_directory = false;       // works in a new temporary directory while it lives
  bool may_stop = false;            // a start-up that stops is what the test looks at
  Codes codes = Codes::as_wired;
};

// The configuration of a machine whose ticks come from counting memory
// accesses, so that no tick waits for the host clock.
inline const std::string nobios = "NOBIOS=TRUE\r\n";

// Where push_text() puts the texts it pushes.
constexpr Addr text_area = 0x9000;

class MachineFixture {
  // Declared in this order, they go in the other: the machine's shutdown
  // runs in its directory, then the test's directory is back, then the
  // temporary one goes.
  std::optional<TempDir> scratch_;
  struct Return {
    fs::path to;
    ~Return() {
      std::error_code ec;
      if (!to.empty()) fs::current_path(to, ec);
    }
  } return_;

 public:
  OwnedMachine owner = new_machine();
  Machine& m = *owner;
  std::string start_error;  // what stopped the start-up ("": nothing)
  fs::path dir;             // the directory of its own, with own_directory
  Addr next_text = text_area;

  explicit MachineFixture(const MachineSetup& s = {}) {
    if (s.own_directory) {
      scratch_.emplace("quillon-machine");
      return_.to = fs::current_path();
      dir = scratch_->path;
      fs::current_path(dir);
    }
    for (std::size_t i = 0; i < s.lines.size(); ++i) m.host->options.com[i] = s.lines[i];
    Wiring w = in_process_wiring(s.configuration);
    w.switches = s.switches;
    w.listed_ports = s.listed_ports;
    w.host_timer = s.host_timer;
    w.credit_lines = s.credit_lines;
    w.on_runtime_error = throw_runtime_error;
    start_error = wire_machine(m, w);
    if (!s.may_stop) {
      EXPECT_EQ(start_error, "") << "the machine's start-up stopped";
    }
    if (s.codes == Codes::core) fill_code_table(m.interp.code_table, bind_core_codes);
    if (s.codes == Codes::all) fill_code_table(m.interp.code_table, bind_all_codes);
  }
  MachineFixture(const MachineFixture&) = delete;
  MachineFixture& operator=(const MachineFixture&) = delete;

  std::uint8_t& byte(Addr a) { return m.image.bytes[a]; }
  Cell word_at(Addr a) const { return image_read_word(m.image, a); }
  std::string text(Addr a, std::size_t n) const {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(m.image.bytes[static_cast<Addr>(a + i)]);
    return s;
  }
  void put(Addr a, Cell w) { image_store_word(m.image, a, w); }
  // The bytes of s from a on.
  void put(Addr a, const std::string& s) {
    for (char c : s) m.image.bytes[a++] = static_cast<std::uint8_t>(c);
  }

  void push(Cell w) { ps_push(m.image, w); }
  void push(const std::vector<Cell>& cells) {
    for (Cell c : cells) ps_push(m.image, c);
  }
  Cell pop() { return ps_pop(m.image); }
  // Puts the text in the text area, after those pushed before, and pushes
  // ( address count ).
  void push_text(const std::string& s) {
    put(next_text, s);
    push(next_text);
    push(static_cast<Cell>(s.size()));
    next_text = static_cast<Addr>(next_text + s.size() + 1);
  }
  // The parameter stack, deepest cell first.
  std::vector<Cell> stack() const {
    std::vector<Cell> s;
    for (Addr a = static_cast<Addr>(PS_EMPTY - 2); a >= m.image.ps && a < PS_EMPTY; a = static_cast<Addr>(a - 2))
      s.push_back(word_at(a));
    return s;
  }
  // The same, and the stack empty afterwards.
  std::vector<Cell> take_stack() {
    std::vector<Cell> s = stack();
    m.image.ps = PS_EMPTY;
    return s;
  }
  // Runs one code as the loop would.
  void run(int code) { dispatch(m, static_cast<Cell>(code)); }
};

}  // namespace support
