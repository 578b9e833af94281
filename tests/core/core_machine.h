// A small in-process Machine for the core tests: wired as quillon wires it,
// with hooks that count accesses and record screen writes in place of the
// timer's and the window's, the core primitives bound, and a little
// assembler for threaded code.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "vm/core/primitives.h"
#include "vm/host/startup.h"
#include "vm/machine.h"

struct CoreMachine : testing::Test {
  OwnedMachine owner = wired_machine(in_process_wiring());
  Machine& m = *owner;
  Image& im = m.image;
  int hooks = 0;
  std::vector<std::pair<Addr, std::uint8_t>> shown;
  Addr next_word = 0x3000;  // where word() puts the next code field

  void SetUp() override {
    im.access_ctx = &hooks;
    im.access_hook = [](void* ctx) { ++*static_cast<int*>(ctx); };
    im.screen_ctx = &shown;
    im.screen_write_hook = [](void* ctx, Addr a, std::uint8_t b) {
      static_cast<std::vector<std::pair<Addr, std::uint8_t>>*>(ctx)->emplace_back(a, b);
    };
    fill_code_table(m.interp.code_table, bind_core_codes);
    m.interp.tick_services.fill(no_tick_service);
  }

  std::uint8_t& byte(Addr a) { return im.bytes[a]; }
  Cell word_at(Addr a) { return image_read_word(im, a); }
  void put(Addr a, Cell w) { image_store_word(im, a, w); }
  void put_bytes(Addr a, std::initializer_list<std::uint8_t> bs) {
    for (std::uint8_t b : bs) im.bytes[a++] = b;
  }

  void push(const std::vector<Cell>& cells) {
    for (Cell c : cells) ps_push(im, c);
  }
  // The parameter stack, deepest cell first.
  std::vector<Cell> stack() {
    std::vector<Cell> s;
    for (Addr a = static_cast<Addr>(PS_EMPTY - 2); a >= im.ps && a < PS_EMPTY; a = static_cast<Addr>(a - 2))
      s.push_back(word_at(a));
    return s;
  }

  // Runs one primitive as the loop would, with ip at its inline operands.
  // Returns the access hook calls it made.
  int run_code(Cell code, Addr ip = 0x2000) {
    m.interp.ip = ip;
    m.interp.wp = 0x1002;
    hooks = 0;
    dispatch(m, code);
    return hooks;
  }

  // A code field (and the cells of its parameter field) of a new word; returns its address.
  Addr word(Cell code, std::initializer_list<Cell> body = {}) {
    Addr a = next_word;
    put(a, code);
    Addr p = static_cast<Addr>(a + 2);
    for (Cell c : body) {
      put(p, c);
      p = static_cast<Addr>(p + 2);
    }
    next_word = p;
    return a;
  }
  // Writes cells from a; returns the address after them.
  Addr list(Addr a, std::initializer_list<Cell> cells) {
    for (Cell c : cells) {
      put(a, c);
      a = static_cast<Addr>(a + 2);
    }
    return a;
  }
};

// Code 255 is free; these tests bind it to a primitive that ends the loop.
constexpr Cell stop_code = 255;
inline void prim_test_stop(Machine& m) { m.interp.stop_requested = true; }
