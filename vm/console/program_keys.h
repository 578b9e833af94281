// A running program's own keys: codes 73 (key) and 74 (key?).
//
// Keys wait on the host side until the kernel can take them (typing.h), and
// at each tick the line editor types those in the BIOS buffer into SCREEN.
// A program that asks for a key gets it before the editor sees it: the next
// key goes into the buffer as it would for the editor, and the program takes
// it from there. While a program has asked within the last tick, the keys
// stay for it: none goes to the editor, so nothing is typed into the input
// area behind its back, and the editor has them again a tick after the
// program stops asking. A key that the host acts on (Alt-X) never reaches a
// program: it stays at the head of the buffer, and the editor acts on it at
// its tick as ever.
#pragma once

#include <cstdint>

#include "vm/devices/key_buffer.h"

struct Machine;

constexpr std::uint64_t program_keys_never = ~std::uint64_t{0};

struct ProgramKeys {
  std::uint64_t asked_tick = program_keys_never;  // tick at which a program last asked for a key
  bool found_none = false;                        // and no key was waiting for it
};

// A program has asked for a key at this tick or the one before.
bool program_reads_keys(const Machine& m);
// It has, and found none: it waits for input as the outer loop would.
bool program_waits_for_key(const Machine& m);
// The key at the head of the buffer is one for the host, not for a program.
bool host_key_waiting(const Machine& m);
