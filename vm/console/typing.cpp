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

// from_script: the key is the key script's, not the terminal's.
static bool next_key(Typing& t, std::uint64_t now, PcKey& k, bool& from_script) {
  KeyScript& s = t.script;
  from_script = true;
  while (s.next < s.steps.size()) {
    const KeyScriptStep& step = s.steps[s.next];
    if (step.interrupt && t.interrupt_raises) return false;
    if (step.wait_ticks == 0) {
      k = step.key;
      ++s.next;
      t.script_mark = now;
      return true;
    }
    if (now < t.script_mark + step.wait_ticks) return false;
    t.script_mark += step.wait_ticks;
    ++s.next;
  }
  if (t.queue.empty()) return false;
  from_script = false;
  k = t.queue.front();
  t.queue.pop_front();
  return true;
}

bool typing_next_key(Typing& t, std::uint64_t now, PcKey& k) {
  bool from_script = false;
  return next_key(t, now, k, from_script);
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

// The script's {Interrupt} that is next, once the keys before it are out of
// the BIOS buffer and the line they submitted has had the tick in which the
// kernel sees it and the next, in which it runs.
// The waits before it pass as they would before any key.
static void deliver_scripted_interrupt(Machine& m) {
  Typing& t = m.keyboard.typing;
  KeyScript& s = t.script;
  std::size_t i = s.next;
  while (i < s.steps.size() && s.steps[i].wait_ticks != 0) ++i;
  if (i == s.steps.size() || !s.steps[i].interrupt || m.interp.abort_word == 0) return;
  if (key_buffer_count(m.keyboard.buffer) != 0) return;
  if (t.submit_tick != ~std::uint64_t{0} && m.ticks < t.submit_tick + 2) return;
  for (; s.next < i; ++s.next) {
    const std::uint32_t wait = s.steps[s.next].wait_ticks;
    if (m.ticks < t.script_mark + wait) return;
    t.script_mark += wait;
  }
  ++s.next;
  t.script_mark = m.ticks;
  raise_interrupt(m.interp);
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
    if (!next_key(t, m.ticks, k, from_script)) return;
    key_buffer_push(buffer, k);
    const bool submits = key_submits(m, k);
    if (submits && from_script) ++t.script_lines_sent;
    if (submits) t.last_line_from_script = from_script;
    if (paced && submits) {
      t.submit_tick = m.ticks;
      readiness_note_submitted(m);
    }
  }
}
