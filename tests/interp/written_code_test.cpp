// A kernel that writes threaded code sees the new code at once, whatever
// writes it: a store, a push of either stack over code, a far write into the
// Image's block, a file or a serial block loaded over it. Each program runs
// the cell it then overwrites once before and once after, so a loop that
// kept anything of what it had run would show the old code the second time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "vm/backends/pc_lines.h"
#include "support/machine.h"
#include "vm/serial/formats.h"
#include "vm/serial/uart.h"

namespace {

namespace fs = std::filesystem;

// Free codes bound by the test: 200 and 201 note 1 and 2, 202 pops a value
// and notes it plus 1000; the second note stops the machine. 203 asks for a
// tick, whose services (the serial pump alone here) run after it.
std::vector<int> notes;
void note(Machine& m, int what) {
  notes.push_back(what);
  if (notes.size() == 2) m.interp.stop_requested = true;
}
void note_old(Machine& m) { note(m, 1); }
void note_new(Machine& m) { note(m, 2); }
void note_value(Machine& m) { note(m, 1000 + ps_pop(m.image)); }
void ask_tick(Machine& m) { m.interp.tick_pending = true; }

// The words the programs are made of.
constexpr Addr w_lit1 = 0x2000, w_lit2 = 0x2002, w_store = 0x2004, w_store_byte = 0x2006, w_jump = 0x2008,
               w_set_ps = 0x200A, w_to_r = 0x200C, w_far_word = 0x200E, w_far_byte = 0x2010, w_load = 0x2012,
               w_drop = 0x2014, w_exit = 0x2016, w_note_value = 0x2018, w_tick = 0x201A;
constexpr Addr w_old = 0x2100, w_new = 0x2120;  // note 1 and note 2; their addresses differ in the low byte
constexpr Addr w_field = 0x2140;                // a word whose code field is patched
constexpr Addr w_colon = 0x2160;                // : w_colon w_old ;
constexpr Addr p = BOOT_ADDR;                   // the cell that is run, overwritten, and run again
constexpr Addr name_text = 0x9000;
const std::string file_name = "NEW.BIN";

struct Emitter {
  Machine& m;
  Addr at;
  void cell(Cell w) {
    image_store_word(m.image, at, w);
    at = static_cast<Addr>(at + 2);
  }
  void byte(std::uint8_t b) { m.image.bytes[at++] = b; }
  void literal(Cell w) { cell(w_lit2), cell(w); }
};

struct WrittenCodeMachine : support::MachineFixture {
  static support::MachineSetup setup() {
    support::MachineSetup s;
    s.own_directory = true;
    s.listed_ports = 1;
    s.codes = support::Codes::all;
    return s;
  }
  WrittenCodeMachine() : MachineFixture(setup()) {
    m.interp.code_table[200] = note_old;
    m.interp.code_table[201] = note_new;
    m.interp.code_table[202] = note_value;
    m.interp.code_table[203] = ask_tick;
    for (auto& s : m.interp.tick_services) s = no_tick_service;
    m.interp.tick_services[tick_serial_pump] = serial_pump;
    const std::pair<Addr, Cell> words[] = {
        {w_lit1, 9},     {w_lit2, 10},       {w_store, 7},  {w_store_byte, 8}, {w_jump, 12},
        {w_set_ps, 58},  {w_to_r, 24},       {w_far_word, 135}, {w_far_byte, 134}, {w_load, 54},
        {w_drop, 13},    {w_exit, 4},        {w_note_value, 202}, {w_old, 200}, {w_new, 201},
        {w_field, 200},  {w_colon, 1},      {w_tick, 203},
    };
    for (auto [a, code] : words) image_store_word(m.image, a, code);
    image_store_word(m.image, w_colon + 2, w_old);
    image_store_word(m.image, w_colon + 4, w_exit);
    for (std::size_t i = 0; i < file_name.size(); ++i) m.image.bytes[name_text + i] = static_cast<std::uint8_t>(file_name[i]);
    m.interp.ip = p;
    m.image.ps = PS_EMPTY;
    m.image.rs = RS_EMPTY;
    m.interp.stop_requested = false;
  }
};

struct Case {
  const char* what;
  // Writes the program at p: first what is run twice, then what overwrites
  // it, then the jump back to p.
  std::function<void(Machine&, Emitter&)> program;
  std::vector<int> expected;
};

void run_twice_then_back(Emitter& e) {
  e.cell(w_jump);
  e.cell(p);
}

const Case cases[] = {
    {"! over a cell of the threaded list",
     [](Machine&, Emitter& e) {
       e.cell(w_old);
       e.literal(w_new), e.literal(p), e.cell(w_store);
     },
     {1, 2}},
    {"!B over the low byte of a cell of the threaded list",
     [](Machine&, Emitter& e) {
       e.cell(w_old);
       e.literal(w_new & 0xFF), e.literal(p), e.cell(w_store_byte);
     },
     {1, 2}},
    {"!B over the code field that a cell names",
     [](Machine&, Emitter& e) {
       e.cell(w_field);
       e.literal(201), e.literal(w_field), e.cell(w_store_byte);
     },
     {1, 2}},
    {"! over the first cell of a colon word: the word redefined in place",
     [](Machine&, Emitter& e) {
       e.cell(w_colon);
       e.literal(w_new), e.literal(w_colon + 2), e.cell(w_store);
     },
     {1, 2}},
    {"!B over the inline byte of a 1bliteral, whose next cell lies at an odd address",
     [](Machine&, Emitter& e) {
       e.cell(w_lit1), e.byte(7), e.cell(w_note_value);
       e.literal(9), e.literal(p + 2), e.cell(w_store_byte);
     },
     {1007, 1009}},
    {"a push over code: ps! points the parameter stack just above the cell",
     [](Machine&, Emitter& e) {
       e.cell(w_old);
       e.literal(p + 2), e.cell(w_set_ps), e.literal(w_new);
     },
     {1, 2}},
    {"a push over code: >r with the return stack just above the cell",
     [](Machine& m, Emitter& e) {
       m.image.rs = p + 2;
       e.cell(w_old);
       e.literal(w_new), e.cell(w_to_r);
     },
     {1, 2}},
    {"a far write of a word into the Image's block",
     [](Machine& m, Emitter& e) {
       e.cell(w_old);
       e.literal(w_new), e.literal(m.image_segment), e.literal(p), e.cell(w_far_word);
     },
     {1, 2}},
    {"a far write of a byte into the Image's block",
     [](Machine& m, Emitter& e) {
       e.cell(w_old);
       e.literal(w_new & 0xFF), e.literal(m.image_segment), e.literal(p), e.cell(w_far_byte);
     },
     {1, 2}},
    {"a file loaded over the running code",
     [](Machine&, Emitter& e) {
       std::ofstream(file_name, std::ios::binary) << static_cast<char>(w_new & 0xFF) << static_cast<char>(w_new >> 8);
       e.cell(w_old);
       e.literal(p), e.literal(name_text), e.literal(static_cast<Cell>(file_name.size())), e.cell(w_load),
           e.cell(w_drop);
     },
     {1, 2}},
    {"a P3BLK block received over the running code",
     [](Machine& m, Emitter& e) {
       e.cell(w_old);
       e.cell(w_tick);
       Emitter rest = e;
       run_twice_then_back(rest);
       // The block: the new cell at p, then the program's own bytes.
       std::vector<std::uint8_t> block(m.image.bytes + p, m.image.bytes + p + 514);
       block[0] = w_new & 0xFF, block[1] = w_new >> 8;
       PortRecord& port = *port_record(m, 1);
       port.rx_format = rx_format_p3blk;
       port.baud = 38400, port.parity = 'N', port.data_bits = 8, port.stop_bits = 1;
       port_open(m, 1);
       formats_init(m);
       image_write_byte(m.image, BLK_RX_ARM, 1);
       image_write_word(m.image, BLK_RX_ADDR, p);
       pc_line_received(m.host->pc_lines, 0, block.data(), block.size());
     },
     {1, 2}},
};

TEST(WrittenCode, TheNewCodeRunsAtOnce) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool fast : {true, false}) {
      SCOPED_TRACE(fast ? "the loop" : "the plain step");
      WrittenCodeMachine t;
      Emitter e{t.m, p};
      c.program(t.m, e);
      run_twice_then_back(e);
      notes.clear();
      if (fast) {
        run_steps(t.m, 200);
      } else {
        for (int i = 0; i < 200 && !t.m.interp.stop_requested; ++i) interpreter_step(t.m);
      }
      EXPECT_EQ(notes, c.expected);
    }
  }
}

}  // namespace
