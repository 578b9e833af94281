// Whether the kernel can take a line now: the one readiness test of the
// console, used to pace typed keys and to tell when a run has gone idle.
//
// A kernel says that it waits for a line with the line-wait hint (code 68),
// run where its outer interpreter, or a program's line-reading word, waits
// for the next line. It is ready when it has run the hint while nothing
// submitted was waiting (INPUT_END below neither cursor_pos nor feed_pos,
// the two tests of input_ready_test) and no file was being fed, and nothing
// has been submitted since. INPUT_READY is no sign of it: with a transmit
// format that byte is the block transmitters' control byte.
//
// The pacing follows what the kernel has run: once it has run code 68, by
// that alone (a program idling with code 65 is busy, not ready); a kernel
// that has run only the idle hint (code 65), as images saved before the
// line-wait hint existed do, is ready by that hint instead; a kernel that
// has run neither is not paced at all: its keys go in as the buffer has
// room, as on the PC.
#pragma once

#include <cstdint>

struct Machine;

struct KernelReadiness {
  bool idle_hint_seen = false;  // code 65 has run since the start
  bool line_wait_seen = false;  // code 68 has run since the start
  bool ready = false;           // the hint that paces ran with nothing waiting, and nothing was submitted since
};

enum class Pacing { none, idle_hint, line_wait };

Pacing kernel_pacing(const Machine& m);

// Code 65 has run.
void readiness_note_idle_hint(Machine& m);
// Code 68 has run.
void readiness_note_line_wait(Machine& m);
// Text was submitted (Enter, a macro key, a batch of the feed): the kernel
// is busy with it until its next hint with nothing waiting.
void readiness_note_submitted(Machine& m);
// The readiness test; never true for a kernel that is not paced.
bool kernel_ready(const Machine& m);
