/*
 * Computes when an event wait posts and holds at most one request, whose flag pointer is cleared
 * once it posts or is cancelled.
 */
#include "vm/devices/event_timer.h"

Nanos event_wait_deadline(Nanos now, std::uint32_t interval_us) {
  // 1024 interrupts a second: interrupt k falls at k * 1e9 / 1024 ns.
  std::int64_t next = now * 1024 / 1000000000 + 1;
  // With now = 0, 18544 us gives next = 1 and k = 20, which is 19531250 ns.
  std::int64_t k = next + rtc_interrupts_for(interval_us) - 1;
  return k * 1000000000 / 1024;
}

void event_timer_set(EventTimer& t, std::uint32_t interval_us, std::atomic<std::uint8_t>* flag, Nanos now) {
  ++t.requests;
  t.last_interval_us = interval_us;
  t.flag = flag;
  t.deadline = event_wait_deadline(now, interval_us);
}

void event_timer_cancel(EventTimer& t) {
  ++t.cancels;
  t.flag = nullptr;
}

bool event_timer_advance(EventTimer& t, Nanos now) {
  if (!t.flag || now < t.deadline) return false;
  t.flag->fetch_or(0x80, std::memory_order_release);
  t.flag = nullptr;
  return true;
}
