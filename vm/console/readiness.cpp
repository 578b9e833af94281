/*
 * Keeps a flag that a hint sets when no input is waiting and a submission clears; kernel_ready
 * combines it with a fresh look at the input.
 */
#include "vm/console/readiness.h"

#include "vm/machine.h"

static bool nothing_waiting(const Machine& m) {
  Cell end = image_read_word(m.image, INPUT_END);
  // Enter with the cursor at 0x205 stores 0x204, which is below it, so that line still waits.
  return end >= m.keyboard.cursor_pos && end >= m.keyboard.feed_pos && !m.feed.feed_open;
}

Pacing kernel_pacing(const Machine& m) {
  if (m.readiness.line_wait_seen) return Pacing::line_wait;
  if (m.readiness.idle_hint_seen) return Pacing::idle_hint;
  return Pacing::none;
}

void readiness_note_idle_hint(Machine& m) {
  m.readiness.idle_hint_seen = true;
  if (!m.readiness.line_wait_seen && nothing_waiting(m)) m.readiness.ready = true;
}

void readiness_note_line_wait(Machine& m) {
  // The first line-wait takes over from the idle hint: what the idle hint
  // said before counts no more.
  if (!m.readiness.line_wait_seen) m.readiness.ready = false;
  m.readiness.line_wait_seen = true;
  if (nothing_waiting(m)) m.readiness.ready = true;
}

void readiness_note_submitted(Machine& m) { m.readiness.ready = false; }

bool kernel_ready(const Machine& m) {
  // Input is tested again because opening a feed after the hint leaves the flag set.
  return kernel_pacing(m) != Pacing::none && m.readiness.ready && nothing_waiting(m);
}
