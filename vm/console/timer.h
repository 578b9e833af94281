// The tick timer: sets tick_pending about every 20 ms through the access hook.
//
// BIOS mode asks the event wait for 18544 and 19520 microseconds alternately
// and polls its flag byte on every Image byte access; NOBIOS mode counts Image
// byte accesses and declares a tick every 5000.
#pragma once

#include <atomic>
#include <cstdint>

struct Machine;
struct EventWait;
struct EventWaitHooks;

constexpr std::uint16_t accesses_per_tick = 5000;

struct TickTimer {
  bool use_bios_wait = true;
  std::atomic<std::uint8_t> wait_posted{0x80};  // bit 7 set by the event wait
  std::uint8_t interval_counter = 24;
  std::uint16_t access_countdown = accesses_per_tick;
  bool* tick_pending = nullptr;
  EventWait* event_wait = nullptr;
  const EventWaitHooks* event_wait_hooks = nullptr;
  // The access hook that timer_init installed, so the interpreter loop can
  // recognise it and do its work inline (count_access, wait_is_posted).
  void (*hook)(void* timer) = nullptr;
};

// NOBIOS mode, one byte access: true when it completes a tick.
inline bool count_access(std::uint16_t& countdown) {
  if (--countdown != 0) return false;
  countdown = accesses_per_tick;
  return true;
}

// BIOS mode: whether the next byte access posts a tick (then the hook runs).
inline bool wait_is_posted(const TickTimer& t) { return t.wait_posted.load(std::memory_order_acquire) & 0x80; }

void timer_init(Machine& m);
void wait_tick_hook(void* timer);
void count_tick_hook(void* timer);
void start_event_wait(TickTimer& t);
void timer_exit(Machine& m);
