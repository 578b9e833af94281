#include "vm/backends/break_signals.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace {

std::atomic<int> stop_signal{0};  // lock-free, so the handlers may set it
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<bool> taken{false};
std::atomic<bool> frozen{false};
std::atomic<void (*)()> emergency_restore{nullptr};
int wake_pipe[2] = {-1, -1};
pthread_t main_thread;
std::mutex watch_lock;
BreakWatch watch;  // under watch_lock; ctx null once the machine shuts down by itself
bool started = false;

BreakWatch current_watch() {
  std::lock_guard<std::mutex> hold(watch_lock);
  return watch;
}

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
struct sigaction fatal_previous[sizeof fatal_signals / sizeof fatal_signals[0]];
constexpr int freeze_signal = SIGUSR2;
constexpr unsigned shutdown_limit_s = 3;  // a shutdown run by the watch may take this long

void restore_terminal() {
  if (void (*r)() = emergency_restore.load()) r();
}

[[noreturn]] void leave_now(int signal) {
  restore_terminal();
  _exit(break_exit_code(signal));
}

void on_stop_signal(int sig) {
  int saved = errno;
  int none = 0;
  stop_signal.compare_exchange_strong(none, sig);
  char b = static_cast<char>(sig);
  (void)!write(wake_pipe[1], &b, 1);
  errno = saved;
}

void on_fatal_signal(int sig) {
  restore_terminal();
  for (std::size_t i = 0; i < sizeof fatal_signals / sizeof fatal_signals[0]; ++i)
    if (fatal_signals[i] == sig) sigaction(sig, &fatal_previous[i], nullptr);
  raise(sig);  // delivered with the earlier disposition once this handler returns
}

void on_freeze(int) {
  frozen.store(true);
  sigset_t all;
  sigfillset(&all);
  for (;;) sigsuspend(&all);
}

void on_shutdown_alarm(int) { leave_now(stop_signal.load() ? stop_signal.load() : SIGINT); }

// Waits for a byte on the pipe until `deadline`; false on timeout.
bool wait_signal(Nanos deadline) {
  for (;;) {
    Nanos left = deadline - host_now();
    if (left <= 0) return false;
    pollfd p{wake_pipe[0], POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(std::min<Nanos>(left / 1'000'000 + 1, 1000)));
    if (r > 0) {
      char buf[16];
      (void)!read(wake_pipe[0], buf, sizeof buf);
      return true;
    }
  }
}

void* watch_thread(void*) {
  constexpr Nanos forever = Nanos{1} << 62;
  wait_signal(forever);
  BreakWatch w = current_watch();
  Nanos until = host_now() + break_grace_ns;
  while (w.ctx && !taken.load() && host_now() < until) {
    w.wake(w.ctx);
    wait_signal(host_now() + 20'000'000);
    w = current_watch();
  }
  if (w.ctx && taken.load()) {
    // The machine is shutting down; one more signal means it hangs.
    wait_signal(forever);
    leave_now(stop_signal);
  }
  if (!w.ctx) leave_now(stop_signal);
  pthread_kill(main_thread, freeze_signal);
  for (int i = 0; i < 100 && !frozen.load(); ++i) usleep(2000);
  if (!frozen.load()) leave_now(stop_signal);
  signal(SIGALRM, on_shutdown_alarm);
  alarm(shutdown_limit_s);
  w.shutdown(w.ctx, stop_signal);
  leave_now(stop_signal);  // the shutdown ends the process; this only guards it
}

void install(int sig, void (*handler)(int), struct sigaction* previous) {
  struct sigaction a {};
  a.sa_handler = handler;
  sigemptyset(&a.sa_mask);
  a.sa_flags = SA_RESTART;
  sigaction(sig, &a, previous);
}

}  // namespace

void break_watch_start(const BreakWatch& w) {
  {
    std::lock_guard<std::mutex> hold(watch_lock);
    watch = w;
  }
  main_thread = pthread_self();
  if (started) return;
  started = true;
  if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  for (int sig : stop_signals) install(sig, on_stop_signal, nullptr);
  for (std::size_t i = 0; i < sizeof fatal_signals / sizeof fatal_signals[0]; ++i)
    install(fatal_signals[i], on_fatal_signal, &fatal_previous[i]);
  install(freeze_signal, on_freeze, nullptr);
  // The watch takes no stop signals itself, so they interrupt no poll of its.
  sigset_t block, old;
  sigemptyset(&block);
  for (int sig : stop_signals) sigaddset(&block, sig);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  pthread_t t;
  if (pthread_create(&t, nullptr, watch_thread, nullptr) == 0) pthread_detach(t);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void break_watch_stop() {
  std::lock_guard<std::mutex> hold(watch_lock);
  watch = BreakWatch{};
}

int break_signal() { return stop_signal.load(); }

void break_taken() { taken.store(true); }

int break_exit_code(int signal) { return signal == SIGINT ? 255 : 128 + signal; }

void break_set_emergency_restore(void (*restore)()) { emergency_restore.store(restore); }
