#include "vm/console/typing.h"

#include "vm/console/keyboard.h"
#include "vm/console/readiness.h"
#include "vm/machine.h"

void typing_enqueue(Typing& t, PcKey k) {
  if (t.queue.size() < typing_queue_limit) t.queue.push_back(k);
  else ++t.dropped;
}

bool typing_done(const Typing& t) { return key_script_done(t.script) && t.queue.empty(); }

bool session_idle(const Machine& m) {
  return typing_done(m.keyboard.typing) && key_buffer_count(m.keyboard.buffer) == 0 &&
         (kernel_ready(m) || program_waits_for_key(m));
}

// The key that typing_next_key gives, left where it waits; from_script: it
// is the key script's, not the terminal's.
static bool peek_key(Typing& t, std::uint64_t now, PcKey& k, bool& from_script) {
  KeyScript& s = t.script;
  from_script = true;
  while (s.next < s.steps.size()) {
    const KeyScriptStep& step = s.steps[s.next];
    if ((step.interrupt && t.interrupt_raises) || step.monitor) return false;
    if (step.wait_ticks == 0) {
      k = step.key;
      return true;
    }
    if (now < t.script_mark + step.wait_ticks) return false;
    t.script_mark += step.wait_ticks;
    ++s.next;
  }
  if (t.queue.empty()) return false;
  from_script = false;
  k = t.queue.front();
  return true;
}

static void take_key(Typing& t, std::uint64_t now) {
  KeyScript& s = t.script;
  if (s.next < s.steps.size()) {
    ++s.next;
    t.script_mark = now;
  } else {
    t.queue.pop_front();
  }
}

bool typing_next_key(Typing& t, std::uint64_t now, PcKey& k) {
  bool from_script = false;
  if (!peek_key(t, now, k, from_script)) return false;
  take_key(t, now);
  return true;
}

// A key that the editor types at the cursor and moves it on by one.
static bool character_key(PcKey k) { return k.ch != 0x00 && k.ch != 0xE0 && k.ch != 0x0D && k.ch != 0x08; }

// Follows where the typed line has taken the cursor; false for a character
// key that would take an overlong line's cursor from 0x1FF into the input
// area again.
static bool keep_in_line(Typing& t, PcKey k, bool submits) {
  if (submits) {
    t.line_wrapped = false;
    t.line_pos_known = false;
  } else if (!character_key(k)) {
    t.line_pos_known = false;
  } else {
    if (t.line_wrapped && t.line_pos == 0x1FF) return false;
    if (t.line_pos == 0x3FF) t.line_wrapped = true;
    t.line_pos = static_cast<std::uint16_t>((t.line_pos + 1) & 0x3FF);
  }
  return true;
}

void press_interrupt(Machine& m) {
  if (m.interp.abort_word == 0) {
    typing_enqueue(m.keyboard.typing, interrupt_key);
    return;
  }
  raise_interrupt(m.interp);
}

void type_unheard_interrupt(Machine& m) {
  if (!m.interp.interrupt_unheard) return;
  m.interp.interrupt_unheard = false;
  typing_enqueue(m.keyboard.typing, interrupt_key);
}

// The script's {Interrupt} or {Monitor} that is next, once the keys before
// it are out of the BIOS buffer and the line they submitted has had the tick
// in which the kernel sees it and the next, in which it runs.
// The waits before it pass as they would before any key.
static void deliver_scripted_interrupt(Machine& m) {
  Typing& t = m.keyboard.typing;
  KeyScript& s = t.script;
  std::size_t i = s.next;
  while (i < s.steps.size() && s.steps[i].wait_ticks != 0) ++i;
  if (i == s.steps.size()) return;
  const KeyScriptStep& step = s.steps[i];
  if (!step.monitor && (!step.interrupt || m.interp.abort_word == 0)) return;
  if (key_buffer_count(m.keyboard.buffer) != 0) return;
  if (t.submit_tick != ~std::uint64_t{0} && m.ticks < t.submit_tick + 2) return;
  for (; s.next < i; ++s.next) {
    const std::uint32_t wait = s.steps[s.next].wait_ticks;
    if (m.ticks < t.script_mark + wait) return;
    t.script_mark += wait;
  }
  ++s.next;
  t.script_mark = m.ticks;
  // A machine without a monitor (the page's, a test's) lets it pass.
  if (!step.monitor) raise_interrupt(m.interp);
  else if (m.interp.stepping_path) raise_monitor(m.interp);
}

void deliver_keys(Machine& m) {
  Typing& t = m.keyboard.typing;
  KeyBuffer& buffer = m.keyboard.buffer;
  t.interrupt_raises = m.interp.abort_word != 0;
  deliver_scripted_interrupt(m);
  // Keys a program asks for go in when it asks (program_keys.h).
  if (program_reads_keys(m)) return;
  // A kernel that says nothing of its waits gets its keys as the buffer has
  // room, as the PC's keyboard gave them, once its first ticks have passed.
  const bool paced = kernel_pacing(m) != Pacing::none;
  if (!paced && m.ticks < start_hold_ticks) return;
  while (!m.interp.stop_requested && key_buffer_room(buffer) > 0) {
    if (paced && (t.submit_tick == m.ticks || !kernel_ready(m))) return;
    PcKey k;
    bool from_script = false;
    if (!peek_key(t, m.ticks, k, from_script)) return;
    if (key_buffer_count(buffer) == 0) {
      t.line_pos = m.keyboard.cursor_pos;
      t.line_pos_known = true;
    }
    // Where a key before it has moved the cursor is known once the editor has taken it.
    if (character_key(k) && !t.line_pos_known) return;
    take_key(t, m.ticks);
    const bool submits = key_submits(m, k);
    if (!keep_in_line(t, k, submits)) {
      ++t.overlong_dropped;
      continue;
    }
    key_buffer_push(buffer, k);
    if (submits && from_script) ++t.script_lines_sent;
    if (submits) t.last_line_from_script = from_script;
    if (paced && submits) {
      t.submit_tick = m.ticks;
      readiness_note_submitted(m);
    }
  }
}
