/*
 * Keeps flags set by idle hints and submissions, and checks them against the live input state when
 * asked.
 */
#include "vm/console/readiness.h"

#include "vm/machine.h"

static bool nothing_waiting(const Machine& m) {
  Cell end = image_read_word(m.image, INPUT_END);
  return end >= m.keyboard.cursor_pos && end >= m.keyboard.feed_pos && !m.feed.feed_open;
}

void readiness_note_idle_hint(Machine& m) {
  m.readiness.hint_seen = true;
  if (nothing_waiting(m)) m.readiness.ready = true;
}

void readiness_note_submitted(Machine& m) { m.readiness.ready = false; }

bool kernel_ready(const Machine& m) {
  if (!m.readiness.hint_seen) return m.ticks >= readiness_fallback_ticks;
  // Tested again because INPUT_END or the feed may have changed since the hint.
  return m.readiness.ready && nothing_waiting(m);
}
