#include "vm/backends/event_wait.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

Nanos host_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The lock guards the timer device, which the machine's thread sets and
// cancels while the timer thread advances it.
struct EventWaitBackend {
  EventTimer* timer = nullptr;
  std::mutex lock;
  std::condition_variable changed;  // wakes the timer thread
  std::condition_variable posted;   // wakes sleepers of event_wait_sleep
  bool quit = false;
  bool woken = false;
  std::thread thread;
};

static void timer_thread(EventWaitBackend* b) {
  std::unique_lock<std::mutex> hold(b->lock);
  while (!b->quit) {
    if (!event_timer_pending(*b->timer)) {
      b->changed.wait(hold);
      continue;
    }
    auto when = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(b->timer->deadline));
    if (b->changed.wait_until(hold, when) == std::cv_status::timeout && event_timer_advance(*b->timer, host_now()))
      b->posted.notify_all();
  }
}

void event_wait_start(EventWait& w) {
  if (w.backend.load()) return;
  auto* b = new EventWaitBackend;
  b->timer = &w.timer;
  b->thread = std::thread(timer_thread, b);
  w.backend.store(b);
}

void event_wait_stop(EventWait& w) {
  EventWaitBackend* b = w.backend.exchange(nullptr);
  if (!b) return;
  {
    std::lock_guard<std::mutex> hold(b->lock);
    b->quit = true;
    b->timer->flag = nullptr;
  }
  b->changed.notify_all();
  b->thread.join();
  delete b;
}

void event_wait_set(EventWait& w, std::uint32_t interval_us, std::atomic<std::uint8_t>* flag) {
  EventWaitBackend* b = w.backend.load();
  if (!b) {
    event_timer_set(w.timer, interval_us, flag, host_now());
    return;
  }
  {
    std::lock_guard<std::mutex> hold(b->lock);
    event_timer_set(w.timer, interval_us, flag, host_now());
  }
  b->changed.notify_all();
}

void event_wait_cancel(EventWait& w) {
  EventWaitBackend* b = w.backend.load();
  if (!b) {
    event_timer_cancel(w.timer);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(b->lock);
    event_timer_cancel(w.timer);
  }
  b->changed.notify_all();
}

void event_wait_sleep(EventWait& w, Nanos timeout) {
  EventWaitBackend* b = w.backend.load();
  if (!b) return;
  std::unique_lock<std::mutex> hold(b->lock);
  if (!event_timer_pending(w.timer) || b->woken) {
    b->woken = false;
    return;
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(timeout);
  b->posted.wait_until(hold, until, [&] { return !event_timer_pending(w.timer) || b->woken; });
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
