// The BIOS event wait (INT 15h function 83h) as a device: a one-shot
// interval that sets bit 7 of a flag byte when it has elapsed, and can be
// cancelled. Time is an argument: the host backend (vm/backends/event_wait.h)
// passes the host clock and advances the timer from its thread; tests pass
// any clock they like.
//
// The PC BIOS counts the interval down by 976 microseconds at each interrupt
// of the 1024 Hz real-time clock (one every 976.5625 us) and posts at the
// first interrupt that takes it below zero. 18544 us thus post after 20
// interrupts and 19520 us after 21, 20.02 ms on average: the 20 ms per tick
// that the IPS clock counts. Taking the interval literally on a precise timer
// would make the IPS clock gain about 5 %.
//
//   AL = 0  set: event_timer_set(interval, flag, now); a pending request is replaced
//   AL = 1  cancel: event_timer_cancel
//
// Not emulated: the BIOS's busy status (CF set for a second request while one
// is pending); a new request simply replaces the pending one.
#pragma once

#include <atomic>
#include <cstdint>

#include "vm/devices/nanos.h"

constexpr Nanos rtc_period_ns = 976563;  // 976.5625 us, rounded
constexpr std::uint32_t rtc_decrement_us = 976;

// Number of RTC interrupts until an interval of interval_us posts.
constexpr std::uint32_t rtc_interrupts_for(std::uint32_t interval_us) { return interval_us / rtc_decrement_us + 1; }

// When an interval requested at `now` posts: the RTC interrupts fall on a fixed
// grid of the host clock, and the count starts with the first one after now.
Nanos event_wait_deadline(Nanos now, std::uint32_t interval_us);

struct EventTimer {
  std::atomic<std::uint8_t>* flag = nullptr;  // the pending request's flag byte, or null
  Nanos deadline = 0;                          // when it posts
  std::uint32_t requests = 0;
  std::uint32_t cancels = 0;
  std::uint32_t last_interval_us = 0;
};

void event_timer_set(EventTimer& t, std::uint32_t interval_us, std::atomic<std::uint8_t>* flag, Nanos now);
void event_timer_cancel(EventTimer& t);
inline bool event_timer_pending(const EventTimer& t) { return t.flag != nullptr; }
// Time has come to `now`: a request whose deadline has passed posts. True if one did.
bool event_timer_advance(EventTimer& t, Nanos now);
