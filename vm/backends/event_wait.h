// The BIOS event wait (INT 15h function 83h): a one-shot interval that sets
// bit 7 of a flag byte when it has elapsed, and can be cancelled.
//
// The PC BIOS counts the interval down by 976 microseconds at each interrupt
// of the 1024 Hz real-time clock (one every 976.5625 us) and posts at the
// first interrupt that takes it below zero. 18544 us thus post after 20
// interrupts and 19520 us after 21, 20.02 ms on average: the 20 ms per tick
// that the IPS clock counts. Taking the interval literally on a precise timer
// would make the IPS clock gain about 5 %.
#pragma once

#include <atomic>
#include <cstdint>

// Time in nanoseconds on the host's monotonic clock.
using Nanos = std::int64_t;

constexpr Nanos rtc_period_ns = 976563;  // 976.5625 us, rounded
constexpr std::uint32_t rtc_decrement_us = 976;

// Number of RTC interrupts until an interval of interval_us posts.
constexpr std::uint32_t rtc_interrupts_for(std::uint32_t interval_us) { return interval_us / rtc_decrement_us + 1; }

// When an interval requested at `now` posts: the RTC interrupts fall on a fixed
// grid of the host clock, and the count starts with the first one after now.
Nanos event_wait_deadline(Nanos now, std::uint32_t interval_us);

struct EventWaitBackend;

struct EventWait {
  // Null: requests are only counted (tests). Atomic, as the signal watch
  // reads it to wake a sleeper while the main thread starts the backend.
  std::atomic<EventWaitBackend*> backend{nullptr};
  std::uint32_t requests = 0;
  std::uint32_t cancels = 0;
  std::uint32_t last_interval_us = 0;
};

void event_wait_start(EventWait& w);  // starts the host timer thread
void event_wait_stop(EventWait& w);   // cancels and joins it
// AL = 0: set the interval; the flag's bit 7 is set when it has elapsed.
void event_wait_set(EventWait& w, std::uint32_t interval_us, std::atomic<std::uint8_t>* flag);
// AL = 1: cancel the pending interval.
void event_wait_cancel(EventWait& w);
// Sleeps the caller until the pending interval posts or `timeout` ns pass,
// or another thread calls event_wait_wake. For the idle hint.
void event_wait_sleep(EventWait& w, Nanos timeout);
void event_wait_wake(EventWait& w);

Nanos host_now();
