// The shared machine (tests/support) for the core tests: hooks that count
// accesses and record screen writes in place of the timer's and the
// window's, the core primitives bound, and a little assembler for threaded
// code.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "support/machine.h"

struct CoreMachine : testing::Test, support::MachineFixture {
  Image& im = m.image;
  int hooks = 0;
  std::vector<std::pair<Addr, std::uint8_t>> shown;
  Addr next_word = 0x3000;  // where word() puts the next code field

  CoreMachine() : MachineFixture(setup()) {}
  static support::MachineSetup setup() {
    support::MachineSetup s;
    s.codes = support::Codes::core;
    return s;
  }

  void SetUp() override {
    im.access_ctx = &hooks;
    im.access_hook = [](void* ctx) { ++*static_cast<int*>(ctx); };
    im.screen_ctx = &shown;
    im.screen_write_hook = [](void* ctx, Addr a, std::uint8_t b) {
      static_cast<std::vector<std::pair<Addr, std::uint8_t>>*>(ctx)->emplace_back(a, b);
    };
    m.interp.tick_services.fill(no_tick_service);
  }

  void put_bytes(Addr a, std::initializer_list<std::uint8_t> bs) {
    for (std::uint8_t b : bs) im.bytes[a++] = b;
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
