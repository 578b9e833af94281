// Typing at the kernel's pace.
//
// Keys of the key script (--keys) and of the terminal wait on the host side,
// in order (the whole script first), and go into the BIOS keyboard buffer
// only while the kernel can take them (kernel_ready): none before the kernel
// is first ready, none while a file is fed, and after a key that submits
// (Enter, a key bound to a macro) none until the kernel has taken the text
// and waits again. So lines typed ahead, pasted or scripted run one after
// the other, each as if typed when the kernel asked for it. A kernel that
// runs neither the line-wait nor the idle hint is not paced: its keys go
// into the buffer as it has room, from the start_hold_ticks-th tick on.
//
// A line's characters that have carried the cursor past 0x3FF round to the
// top of SCREEN may take it no further than 0x1FF: the rest of that line's
// character keys are dropped and counted, so the cursor never comes back
// into the input area, and Enter submits an end outside it, which the
// kernel refuses as too long instead of running the line's tail.
//
// A script's {wait:N} lets N ticks pass, counted from the tick at which the
// key before it went in, before the next key may go in. Terminal keys beyond
// typing_queue_limit are dropped and counted; Alt-X typed at the terminal
// never waits here (the front end acts on it at once), nor does the
// interrupt key while the kernel has an abort vector. A scripted
// {Interrupt} goes in once the keys before it have and the kernel has had
// a tick to begin the line they submitted, whether or not it can take keys:
// a runaway word never becomes ready.
#pragma once

#include <cstdint>
#include <deque>

#include "vm/devices/key_buffer.h"
#include "vm/console/key_script.h"

struct Machine;

struct Typing {
  KeyScript script;               // typed first, paced as a whole
  std::deque<PcKey> queue;        // the terminal's keys not yet in the buffer
  std::uint64_t dropped = 0;      // terminal keys beyond the limit
  std::uint64_t script_mark = 0;  // tick from which the script's next wait counts
  std::uint64_t submit_tick = ~std::uint64_t{0};  // tick of the last key that submitted
  std::size_t script_lines_sent = 0;  // the script's keys that submitted, so far
  bool last_line_from_script = false;  // the last key that submitted was the script's
  bool interrupt_raises = false;  // the kernel has an abort vector: a scripted {Interrupt} is no key
  std::uint16_t line_pos = 0;     // where the next character key will be typed
  bool line_pos_known = false;    // false after a key that moves the cursor otherwise
  bool line_wrapped = false;      // this line has carried the cursor past 0x3FF
  std::uint64_t overlong_dropped = 0;  // character keys of such lines past 0x1FF
};

// Our kernels run their first hint in their first tick or two, before
// which a key typed would be wiped by their boot; a kernel that runs no hint
// loses only these ticks.
constexpr std::uint64_t start_hold_ticks = 5;

// About a thousand lines of 64 characters.
constexpr std::size_t typing_queue_limit = 65536;

// A key from the terminal joins the queue, or is dropped and counted.
void typing_enqueue(Typing& t, PcKey k);

// The next key to go in, if one may go in at this tick: the script's first,
// its waits counted from the key before them, then the terminal's.
bool typing_next_key(Typing& t, std::uint64_t now, PcKey& k);

// The interrupt key pressed: the machine's interrupt raised where the kernel
// has an abort vector, else the key typed (joins the terminal's queue).
void press_interrupt(Machine& m);

// The loop found no abort vector for an interrupt raised from outside the
// main thread (the terminal's Ctrl-G as a signal): the key is typed.
void type_unheard_interrupt(Machine& m);

// Moves waiting keys into the BIOS buffer while the kernel can take them,
// at most one submitting key a tick.
void deliver_keys(Machine& m);

// Nothing waits on the host side any more: the script has been typed and
// the terminal's queue is empty.
bool typing_done(const Typing& t);

// The session has gone idle: every key has been typed and taken from the
// BIOS buffer, and the kernel is ready for more, or a program waits for a key.
bool session_idle(const Machine& m);
