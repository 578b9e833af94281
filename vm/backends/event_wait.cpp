#include "vm/backends/event_wait.h"

#include <pthread.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <mutex>

#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

Nanos host_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The PC's BIOS sets the flag from the real-time clock's interrupt; here a
// one-shot timer of the host's kernel sends a signal to the machine's thread
// at the interval's end, and the handler sets the flag. No thread of ours
// waits for the interval: a busy machine is interrupted once a tick, and an
// idle one sleeps in one timed wait a tick, which the signal ends (or a wake
// from a serial line's reader or the signal watch).
//
// A signal can still arrive for a request that has since been replaced or
// cancelled, so what the handler posts is the current request's flag, and
// only once its deadline has come. The handler finds the request through a
// slot that outlives the backend, as the signal of a deleted timer may be
// delivered after the deletion.
namespace {

struct TimerSlot {
  std::atomic<bool> taken{false};
  std::atomic<std::atomic<std::uint8_t>*> flag{nullptr};  // the request's flag until it posts
  std::atomic<Nanos> deadline{0};
};
static_assert(std::atomic<std::atomic<std::uint8_t>*>::is_always_lock_free);
static_assert(std::atomic<Nanos>::is_always_lock_free);

constexpr int slot_count = 64;  // machines with a host timer at once in one process
TimerSlot slots[slot_count];

int timer_signal() { return SIGRTMIN; }

Nanos monotonic_now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return Nanos{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

void on_timer(int, siginfo_t* info, void*) {
  const int index = info->si_value.sival_int;
  if (index < 0 || index >= slot_count) return;
  TimerSlot& s = slots[index];
  if (monotonic_now() < s.deadline.load(std::memory_order_acquire)) return;
  if (std::atomic<std::uint8_t>* flag = s.flag.exchange(nullptr, std::memory_order_acq_rel))
    flag->fetch_or(0x80, std::memory_order_release);
}

void install_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction a {};
    a.sa_sigaction = on_timer;
    sigemptyset(&a.sa_mask);
    a.sa_flags = SA_SIGINFO | SA_RESTART;
    sigaction(timer_signal(), &a, nullptr);
  });
}

timespec at_nanos(Nanos t) { return {static_cast<time_t>(t / 1'000'000'000), static_cast<long>(t % 1'000'000'000)}; }

}  // namespace

struct EventWaitBackend {
  int slot = -1;
  timer_t timer{};
  int wake_fd = -1;  // readable once a wake has come: the next sleep ends at once
};

void event_wait_start(EventWait& w) {
  if (w.backend.load()) return;
  install_handler();
  auto* b = new EventWaitBackend;
  for (int i = 0; i < slot_count && b->slot < 0; ++i) {
    bool free = false;
    if (slots[i].taken.compare_exchange_strong(free, true)) b->slot = i;
  }
  sigevent ev{};
  ev.sigev_notify = SIGEV_THREAD_ID;
  ev.sigev_signo = timer_signal();
  ev.sigev_value.sival_int = b->slot;
  ev.sigev_notify_thread_id = gettid();
  b->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (b->slot < 0 || b->wake_fd < 0 || timer_create(CLOCK_MONOTONIC, &ev, &b->timer) != 0) {
    // Without a host timer requests are only recorded, as in the tests.
    if (b->slot >= 0) slots[b->slot].taken.store(false);
    if (b->wake_fd >= 0) close(b->wake_fd);
    delete b;
    return;
  }
  w.backend.store(b);
}

void event_wait_stop(EventWait& w) {
  EventWaitBackend* b = w.backend.exchange(nullptr);
  if (!b) return;
  timer_delete(b->timer);
  TimerSlot& s = slots[b->slot];
  s.flag.store(nullptr);
  s.taken.store(false);
  close(b->wake_fd);
  delete b;
}

void event_wait_set(EventWait& w, std::uint32_t interval_us, std::atomic<std::uint8_t>* flag) {
  event_timer_set(w.timer, interval_us, flag, host_now());
  EventWaitBackend* b = w.backend.load();
  if (!b) return;
  TimerSlot& s = slots[b->slot];
  s.flag.store(nullptr, std::memory_order_release);  // a late signal of the last request posts nothing
  s.deadline.store(w.timer.deadline, std::memory_order_release);
  s.flag.store(flag, std::memory_order_release);
  itimerspec when{{0, 0}, at_nanos(w.timer.deadline)};
  timer_settime(b->timer, TIMER_ABSTIME, &when, nullptr);
}

void event_wait_cancel(EventWait& w) {
  event_timer_cancel(w.timer);
  EventWaitBackend* b = w.backend.load();
  if (!b) return;
  slots[b->slot].flag.store(nullptr, std::memory_order_release);
  itimerspec off{};
  timer_settime(b->timer, 0, &off, nullptr);
}

// The timer's signal is held back between the look at the request and the
// wait, which lets it in: a signal in between ends the wait at once instead
// of being missed.
void event_wait_sleep(EventWait& w, Nanos timeout) {
  EventWaitBackend* b = w.backend.load();
  if (!b) return;
  sigset_t held, before;
  sigemptyset(&held);
  sigaddset(&held, timer_signal());
  pthread_sigmask(SIG_BLOCK, &held, &before);
  pollfd p{b->wake_fd, POLLIN, 0};
  if (slots[b->slot].flag.load(std::memory_order_acquire)) {
    sigset_t during = before;
    sigdelset(&during, timer_signal());
    timespec limit = at_nanos(timeout);
    if (ppoll(&p, 1, &limit, &during) <= 0) p.revents = 0;
  } else {
    p.revents = POLLIN;  // posted or cancelled: a wake that came meanwhile is taken with it
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (p.revents & POLLIN) {
    std::uint64_t count;
    (void)!read(b->wake_fd, &count, sizeof count);
  }
}

// From any thread, and from the signal watch while it holds its own lock,
// which the main thread takes (break_watch_stop) before it stops the event
// wait: the backend cannot be deleted under it.
void event_wait_wake(EventWait& w) {
  EventWaitBackend* b = w.backend.load();
  if (!b) return;
  std::uint64_t one = 1;
  (void)!write(b->wake_fd, &one, sizeof one);
}
