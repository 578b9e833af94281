/*
 * Moves waiting keystrokes into the BIOS keyboard buffer; typed ones stay queued until the script
 * is done and the buffer accepts them.
 */
#include "vm/console/front_end.h"

#include "vm/machine.h"

void front_end_tick(Machine& m) {
  FrontEnd& f = m.front_end;
  if (!key_script_done(f.script)) key_script_pump(f.script, m.keyboard.buffer);
  if (!key_script_done(f.script)) return;
  while (!f.typed.empty() && key_buffer_push(m.keyboard.buffer, f.typed.front())) f.typed.pop_front();
}

void front_end_start(Machine& m) { exit_chain_register(m.exit_chain, front_end_exit); }

void front_end_exit(Machine&) {}
