// Whether the kernel can take keyboard input now: the one readiness test of
// the console, used to pace typed keys and to tell when a run has gone idle.
//
// The kernel is ready when it has run the idle hint (code 65) while nothing
// submitted was waiting (INPUT_END below neither cursor_pos nor feed_pos, the
// two tests of input_ready_test) and no file was being fed, and nothing has
// been submitted since. INPUT_READY is no sign of it: with a transmit format
// that byte is the block transmitters' control byte.
//
// A kernel that has not run the idle hint since the start counts as ready
// once readiness_fallback_ticks ticks have passed, so no kernel can hold the
// keyboard up for good; once a kernel has run it, input waits for it however
// long a word or a file takes.
#pragma once

#include <cstdint>

struct Machine;

struct KernelReadiness {
  bool hint_seen = false;  // the idle hint has run since the start
  bool ready = false;      // it ran with nothing waiting, and nothing was submitted since
};

// About two seconds of ticks: far longer than any kernel takes to boot.
constexpr std::uint64_t readiness_fallback_ticks = 100;

// Code 65 has run.
void readiness_note_idle_hint(Machine& m);
// Text was submitted (Enter, a macro key, a batch of the feed): the kernel
// is busy with it until its next idle hint with nothing waiting.
void readiness_note_submitted(Machine& m);
// The readiness test.
bool kernel_ready(const Machine& m);
