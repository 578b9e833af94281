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

struct TickTimer {
  bool use_bios_wait = true;
  std::atomic<std::uint8_t> wait_posted{0x80};  // bit 7 set by the event wait
  std::uint8_t interval_counter = 24;
  std::uint16_t access_countdown = 5000;
  bool* tick_pending = nullptr;
  EventWait* event_wait = nullptr;
};

void timer_init(Machine& m);
void wait_tick_hook(void* timer);
void count_tick_hook(void* timer);
void start_event_wait(TickTimer& t);
void timer_exit(Machine& m);
