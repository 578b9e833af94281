#include "vm/backends/event_wait.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

Nanos host_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Nanos event_wait_deadline(Nanos now, std::uint32_t interval_us) {
  // 1024 interrupts a second: interrupt k falls at k * 1e9 / 1024 ns.
  std::int64_t next = now * 1024 / 1000000000 + 1;
  std::int64_t k = next + rtc_interrupts_for(interval_us) - 1;
  return k * 1000000000 / 1024;
}

struct EventWaitBackend {
  std::mutex lock;
  std::condition_variable changed;   // wakes the timer thread
  std::condition_variable posted;    // wakes sleepers of event_wait_sleep
  std::atomic<std::uint8_t>* flag = nullptr;  // pending request, or null
  Nanos deadline = 0;
  bool quit = false;
  bool woken = false;
  std::thread thread;
};

static void timer_thread(EventWaitBackend* b) {
  std::unique_lock<std::mutex> hold(b->lock);
  while (!b->quit) {
    if (!b->flag) {
      b->changed.wait(hold);
      continue;
    }
    auto when = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(b->deadline));
    if (b->changed.wait_until(hold, when) == std::cv_status::timeout && b->flag && host_now() >= b->deadline) {
      b->flag->fetch_or(0x80, std::memory_order_release);
      b->flag = nullptr;
      b->posted.notify_all();
    }
  }
}

void event_wait_start(EventWait& w) {
  if (w.backend.load()) return;
  auto* b = new EventWaitBackend;
  b->thread = std::thread(timer_thread, b);
  w.backend.store(b);
}

void event_wait_stop(EventWait& w) {
  EventWaitBackend* b = w.backend.exchange(nullptr);
  if (!b) return;
  {
    std::lock_guard<std::mutex> hold(b->lock);
    b->quit = true;
    b->flag = nullptr;
  }
  b->changed.notify_all();
  b->thread.join();
  delete b;
}

void event_wait_set(EventWait& w, std::uint32_t interval_us, std::atomic<std::uint8_t>* flag) {
  ++w.requests;
  w.last_interval_us = interval_us;
  EventWaitBackend* b = w.backend.load();
  if (!b) return;
  {
    std::lock_guard<std::mutex> hold(b->lock);
    b->flag = flag;
    b->deadline = event_wait_deadline(host_now(), interval_us);
  }
  b->changed.notify_all();
}

void event_wait_cancel(EventWait& w) {
  ++w.cancels;
  EventWaitBackend* b = w.backend.load();
  if (!b) return;
  {
    std::lock_guard<std::mutex> hold(b->lock);
    b->flag = nullptr;
  }
  b->changed.notify_all();
}

void event_wait_sleep(EventWait& w, Nanos timeout) {
  EventWaitBackend* b = w.backend.load();
  if (!b) return;
  std::unique_lock<std::mutex> hold(b->lock);
  if (!b->flag || b->woken) {
    b->woken = false;
    return;
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(timeout);
  b->posted.wait_until(hold, until, [&] { return !b->flag || b->woken; });
  b->woken = false;
}

// The signal watch calls this while it holds its own lock, which the main
// thread takes (break_watch_stop) before it stops the event wait: the
// backend cannot be deleted under it.
void event_wait_wake(EventWait& w) {
  EventWaitBackend* b = w.backend.load();
  if (!b) return;
  {
    std::lock_guard<std::mutex> hold(b->lock);
    b->woken = true;
  }
  b->posted.notify_all();
}
