// The host side of the BIOS event wait: the event timer device
// (vm/devices/event_timer.h) on a one-shot timer of the host's monotonic
// clock, whose signal posts the flag on the thread that started it (the
// machine's), and the idle sleep beside it.
#pragma once

#include <atomic>
#include <cstdint>

#include "vm/devices/event_timer.h"

struct EventWaitBackend;

struct EventWait {
  EventTimer timer;
  // Null: requests are only recorded, nothing posts (tests). Atomic, as the
  // signal watch reads it to wake a sleeper while the main thread starts the
  // backend.
  std::atomic<EventWaitBackend*> backend{nullptr};
};

void event_wait_start(EventWait& w);  // the host timer, whose signal goes to the calling thread
void event_wait_stop(EventWait& w);   // cancels and deletes it
// AL = 0: set the interval from now; the flag's bit 7 is set when it has elapsed.
void event_wait_set(EventWait& w, std::uint32_t interval_us, std::atomic<std::uint8_t>* flag);
// AL = 1: cancel the pending interval.
void event_wait_cancel(EventWait& w);
// Sleeps the caller (the thread that started the host timer) until the
// pending interval posts or `timeout` ns pass, or another thread calls
// event_wait_wake. For the idle hint.
void event_wait_sleep(EventWait& w, Nanos timeout);
void event_wait_wake(EventWait& w);

Nanos host_now();
