/*
 * Polls the BIOS event wait on one thread: setting an interval records it against host_now, and
 * the run posts it later by passing in the current time. Sleeping only raises the loop's flag.
 * Nothing posts before start or after stop, since posting needs the backend.
 */
#include "web/event_wait.h"

#include <emscripten.h>

#include <algorithm>

struct EventWaitBackend {
  bool* return_requested = nullptr;
};

// The browser's clock counts milliseconds, so 2.5 becomes 2,500,000 ns.
Nanos host_now() { return static_cast<Nanos>(emscripten_get_now() * 1e6); }

void event_wait_start(EventWait& w) {
  if (!w.backend.load()) w.backend.store(new EventWaitBackend);
}

void event_wait_stop(EventWait& w) {
  // The exchange leaves null behind, so a second stop deletes nothing and a later start allocates
  // anew.
  delete w.backend.exchange(nullptr);
  w.timer.flag = nullptr;
}

void event_wait_attach_loop(EventWait& w, bool* return_requested) {
  event_wait_start(w);
  w.backend.load()->return_requested = return_requested;
}

void event_wait_set(EventWait& w, std::uint32_t interval_us, std::atomic<std::uint8_t>* flag) {
  event_timer_set(w.timer, interval_us, flag, host_now());
}

void event_wait_cancel(EventWait& w) { event_timer_cancel(w.timer); }

// The Worker cannot block: the loop returns, and the run waits in the
// browser's timer for what would have ended the sleep.
void event_wait_sleep(EventWait& w, Nanos) {
  EventWaitBackend* b = w.backend.load();
  if (b && b->return_requested) *b->return_requested = true;
}

void event_wait_wake(EventWait&) {}

bool event_wait_post_due(EventWait& w, Nanos now) {
  return w.backend.load() && event_timer_advance(w.timer, now);
}

Nanos event_wait_time_left(const EventWait& w, Nanos now, Nanos limit) {
  if (!event_timer_pending(w.timer)) return limit;
  // A passed deadline gives 0; 40 ms left under a 25 ms limit gives 25 ms.
  return std::clamp<Nanos>(w.timer.deadline - now, 0, limit);
}
