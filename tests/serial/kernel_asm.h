// A tiny assembler for test kernels: threaded code at 0x0800 (BOOT_ADDR
// jumps there), one code-field word per code used at 0x0710 upward.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "vm/core/image.h"

struct KernelAsm {
  std::vector<std::uint8_t> image = std::vector<std::uint8_t>(0x6000, 0);
  Addr here = 0x0800;
  Addr next_code_word = 0x0710;
  std::map<int, Addr> code_words;

  KernelAsm() {
    put_word(BOOT_ADDR, code_word(12));
    put_word(BOOT_ADDR + 2, 0x0800);
  }

  void put_word(Addr a, Cell w) {
    image[a] = static_cast<std::uint8_t>(w);
    image[static_cast<Addr>(a + 1)] = static_cast<std::uint8_t>(w >> 8);
  }
  Addr code_word(int code) {
    auto it = code_words.find(code);
    if (it != code_words.end()) return it->second;
    Addr a = next_code_word;
    put_word(a, static_cast<Cell>(code));
    next_code_word = static_cast<Addr>(next_code_word + 2);
    return code_words[code] = a;
  }
  void cell(Cell c) {
    put_word(here, c);
    here = static_cast<Addr>(here + 2);
  }
  void op(int code) { cell(code_word(code)); }
  void lit(Cell v) {
    op(10);
    cell(v);
  }
  void jump(Addr target) {
    op(12);
    cell(target);
  }
  // Branches (to the address patched in later) when bit 0 of the popped flag is 0.
  Addr branch_if_false() {
    op(11);
    Addr hole = here;
    cell(0);
    return hole;
  }
  void patch(Addr hole, Addr target) { put_word(hole, target); }

  void fetch_byte(Addr a) {
    lit(a);
    op(6);
  }
  void store_byte(Addr a, Cell v) {
    lit(v);
    lit(a);
    op(8);
  }
  // Leaves 1 when the byte at a equals v, else 0.
  void byte_equals(Addr a, Cell v) {
    fetch_byte(a);
    lit(v);
    op(16);
    op(26);
  }
  // One Image byte access: the tick timer notices ticks only in byte
  // accesses, so every loop makes one.
  void touch() { store_byte(0x3F10, 0); }
  // Waits until port 1 has a byte (138 counts it) and leaves it (137).
  void receive_byte() {
    Addr top = here;
    lit(1);
    op(138);
    op(26);
    Addr got = branch_if_false();
    jump(top);
    patch(got, here);
    lit(1);
    op(137);
  }
  // Sets COM1's divisor latch itself (LCR's DLAB on, the divisor, then 8,N,1
  // with DLAB off), as a kernel reaches the rates that the configuration's
  // table lacks: divisor 1 is 115200 baud.
  void com1_divisor(Cell divisor) {
    const Cell writes[][2] = {{0x83, 0x3FB}, {static_cast<Cell>(divisor & 0xFF), 0x3F8},
                              {static_cast<Cell>(divisor >> 8), 0x3F9}, {0x03, 0x3FB}};
    for (const auto& w : writes) {
      lit(w[0]);
      lit(w[1]);
      op(130);
    }
  }
  // Waits for the first tick: the clock's hundredths leave 0.
  void wait_first_tick() {
    Addr top = here;
    fetch_byte(CLK_CS);
    op(26);
    Addr hole = branch_if_false();
    patch(hole, static_cast<Addr>(here + 4));
    jump(top);
  }
};
