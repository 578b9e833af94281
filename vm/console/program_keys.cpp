/*
 * Hands waiting keys to a running program, and records when it last asked and whether it found
 * one, which tells others whose the keys are.
 */
#include "vm/console/program_keys.h"

#include "vm/console/console_codes.h"
#include "vm/console/keyboard.h"
#include "vm/machine.h"

bool program_reads_keys(const Machine& m) {
  const ProgramKeys& p = m.keyboard.program;
  // The test for never comes first because adding 1 to that value wraps to 0, which would match at
  // tick 0. Asked at tick 10, this holds through tick 11.
  return p.asked_tick != program_keys_never && m.ticks <= p.asked_tick + 1;
}

bool program_waits_for_key(const Machine& m) { return program_reads_keys(m) && m.keyboard.program.found_none; }

static bool host_key(PcKey k) { return (k.ch == 0x00 || k.ch == 0xE0) && k.scan == scan_alt_x; }

bool host_key_waiting(const Machine& m) {
  PcKey k;
  return key_buffer_peek(m.keyboard.buffer, k) && host_key(k);
}

// The program's next key, left in the buffer; false when none waits for it.
static bool program_key_peek(Machine& m, PcKey& k) {
  Keyboard& kb = m.keyboard;
  kb.program.asked_tick = m.ticks;
  PcKey next;
  if (key_buffer_count(kb.buffer) == 0 && typing_next_key(kb.typing, m.ticks, next)) key_buffer_push(kb.buffer, next);
  kb.program.found_none = !key_buffer_peek(kb.buffer, k) || host_key(k);
  return !kb.program.found_none;
}

void prim_key(Machine& m) {
  PcKey k;
  if (program_key_peek(m, k)) key_buffer_take(m.keyboard.buffer, k);
  else k = PcKey{};
  ps_push(m.image, k.ch);
  ps_push(m.image, k.scan);
}

void prim_key_query(Machine& m) {
  PcKey k;
  ps_push(m.image, program_key_peek(m, k) ? 1 : 0);
}
