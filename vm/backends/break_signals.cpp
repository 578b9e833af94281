#include "vm/backends/break_signals.h"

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
std::atomic<bool> freeze_asked{false};
std::atomic<pid_t> command_group{0};  // the process group of a running host command
std::atomic<void (*)()> emergency_restore{nullptr};
int wake_pipe[2] = {-1, -1};
sigset_t watch_mask;  // the watch thread's mask while it waits: the stop signals let in
pthread_t main_thread;
std::mutex watch_lock;
BreakWatch watch;  // under watch_lock; ctx null once the machine shuts down by itself
bool started = false;

bool machine_watched() {
  std::lock_guard<std::mutex> hold(watch_lock);
  return watch.ctx != nullptr;
}

// The wake runs under the lock, so that once break_watch_stop has returned
// no wake is under way and the machine may take its event wait apart. The
// lock is only tried: its holder is never blocked for long, and the next
// round wakes instead.
bool wake_watched() {
  std::unique_lock<std::mutex> hold(watch_lock, std::try_to_lock);
  if (!hold.owns_lock()) return true;
  if (!watch.ctx) return false;
  watch.wake(watch.ctx);
  return true;
}

BreakWatch current_watch() {
  std::lock_guard<std::mutex> hold(watch_lock);
  return watch;
}

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int interrupt_signal = SIGQUIT;
constexpr int monitor_signal = SIGTSTP;
std::atomic<bool> interrupts_on{false};
struct sigaction fatal_previous[sizeof fatal_signals / sizeof fatal_signals[0]];
constexpr int freeze_signal = SIGUSR2;
constexpr unsigned shutdown_limit_s = 3;  // a shutdown run by the watch may take this long
constexpr Nanos command_grace_ns = 1'000'000'000;  // for a host command to end after the stop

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

// The interrupt key, on the watch thread: to the machine while the terminal
// sends it; else SIGQUIT's normal course, the terminal restored first.
void take_interrupt_signal() {
  if (interrupts_on.load()) {
    std::lock_guard<std::mutex> hold(watch_lock);
    if (watch.ctx && watch.interrupt) watch.interrupt(watch.ctx);
    return;
  }
  restore_terminal();
  signal(interrupt_signal, SIG_DFL);
  sigset_t quit;
  sigemptyset(&quit);
  sigaddset(&quit, interrupt_signal);
  pthread_sigmask(SIG_UNBLOCK, &quit, nullptr);
  raise(interrupt_signal);
}

// The monitor key, on the watch thread: to the machine while the terminal
// sends it; else the process stops as SIGTSTP would stop it, and goes on
// when continued.
void take_monitor_signal() {
  if (interrupts_on.load()) {
    std::lock_guard<std::mutex> hold(watch_lock);
    if (watch.ctx && watch.monitor) watch.monitor(watch.ctx);
    return;
  }
  ::kill(::getpid(), SIGSTOP);
}

// A SIGQUIT or SIGTSTP that reaches a thread which does not block it: told
// to the watch through the pipe.
void on_interrupt_signal(int sig) {
  int saved = errno;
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

// Only the watch thread of this process parks the main thread: a SIGUSR2
// that another process sends (kill, sigqueue) is ignored.
void on_freeze(int, siginfo_t* info, void*) {
  if (!freeze_asked.load() || info->si_code != SI_TKILL || info->si_pid != getpid()) return;
  frozen.store(true);
  sigset_t all;
  sigfillset(&all);
  for (;;) sigsuspend(&all);
}

void on_shutdown_alarm(int) { leave_now(stop_signal.load() ? stop_signal.load() : SIGINT); }

// Waits until `deadline` for a stop signal. Every thread blocks the stop
// signals but the watch while it waits here, so their handler runs here
// and tells through the pipe; false on timeout. (A signal descriptor would
// do as well, but whoever polls one is woken by every signal that any
// thread of the process gets, the event wait's once a tick among them.)
bool wait_signal(Nanos deadline) {
  constexpr Nanos forever_ns = Nanos{1'000'000'000} * 3600;  // from an hour on, no time limit
  for (;;) {
    Nanos left = deadline - host_now();
    if (left <= 0) return false;
    pollfd p{wake_pipe[0], POLLIN, 0};
    timespec limit{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
    int r = ppoll(&p, 1, left >= forever_ns ? nullptr : &limit, &watch_mask);
    if (r <= 0 || !(p.revents & POLLIN)) continue;
    char buf[16];
    const ssize_t n = read(wake_pipe[0], buf, sizeof buf);
    bool stop = n <= 0;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == interrupt_signal) take_interrupt_signal();
      else if (buf[i] == monitor_signal) take_monitor_signal();
      else stop = true;
    }
    if (stop) return true;
  }
}

void* watch_thread(void*) {
  constexpr Nanos forever = Nanos{1} << 62;
  wait_signal(forever);
  const int sig = stop_signal.load();
  // A host command that runs gets the stop first and a moment to end (then
  // it is killed); the main thread's grace starts once it has ended.
  pid_t told = 0;
  Nanos command_deadline = 0;
  bool killed = false;
  Nanos until = host_now() + break_grace_ns;
  bool watched = true;
  while (!taken.load()) {
    watched = wake_watched();
    if (!watched) break;
    const Nanos now = host_now();
    if (pid_t group = command_group.load(); group > 0) {
      if (group != told) {
        ::kill(-group, sig);
        ::kill(-group, SIGCONT);  // a stopped command must see it too
        told = group;
        command_deadline = now + command_grace_ns;
        killed = false;
      } else if (!killed && now >= command_deadline) {
        ::kill(-group, SIGKILL);
        killed = true;
      }
      until = now + break_grace_ns;
    } else if (now >= until) {
      break;
    }
    wait_signal(now + 20'000'000);
  }
  if (watched && taken.load() && machine_watched()) {
    // The machine is shutting down; one more signal means it hangs.
    wait_signal(forever);
    leave_now(sig);
  }
  BreakWatch w = current_watch();
  if (!w.ctx) leave_now(sig);
  freeze_asked.store(true);
  pthread_kill(main_thread, freeze_signal);
  for (int i = 0; i < 100 && !frozen.load(); ++i) usleep(2000);
  if (!frozen.load()) leave_now(sig);
  signal(SIGALRM, on_shutdown_alarm);
  alarm(shutdown_limit_s);
  w.shutdown(w.ctx, sig);
  leave_now(sig);  // the shutdown ends the process; this only guards it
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
  if (started) return;
  started = true;
  main_thread = pthread_self();
  if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  for (int sig : stop_signals) install(sig, on_stop_signal, nullptr);
  install(interrupt_signal, on_interrupt_signal, nullptr);
  install(monitor_signal, on_interrupt_signal, nullptr);
  for (std::size_t i = 0; i < sizeof fatal_signals / sizeof fatal_signals[0]; ++i)
    install(fatal_signals[i], on_fatal_signal, &fatal_previous[i]);
  struct sigaction freeze {};
  freeze.sa_sigaction = on_freeze;
  sigemptyset(&freeze.sa_mask);
  freeze.sa_flags = SA_SIGINFO | SA_RESTART;
  sigaction(freeze_signal, &freeze, nullptr);
  // Every thread blocks the stop signals (threads started later inherit the
  // mask) but the watch while it waits for them: no handler runs on the
  // main thread, so no call of its is interrupted, and the watch sees each
  // stop whatever the main thread is doing. Host commands start with an
  // empty mask.
  sigset_t block, old;
  sigemptyset(&block);
  for (int sig : stop_signals) sigaddset(&block, sig);
  sigaddset(&block, interrupt_signal);
  sigaddset(&block, monitor_signal);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  watch_mask = old;
  for (int sig : stop_signals) sigdelset(&watch_mask, sig);
  sigdelset(&watch_mask, interrupt_signal);
  sigdelset(&watch_mask, monitor_signal);
  pthread_t t;
  if (pthread_create(&t, nullptr, watch_thread, nullptr) != 0) {
    pthread_sigmask(SIG_SETMASK, &old, nullptr);  // the handlers take the signals instead
    return;
  }
  pthread_detach(t);
}

void break_watch_stop() {
  std::lock_guard<std::mutex> hold(watch_lock);
  watch = BreakWatch{};
}

void break_watch_interrupts(bool on) { interrupts_on.store(on); }

int break_signal() { return stop_signal.load(); }

void break_watch_command(pid_t group) { command_group.store(group); }

void break_taken() { taken.store(true); }

int break_exit_code(int signal) { return signal == SIGINT ? 255 : 128 + signal; }

void break_set_emergency_restore(void (*restore)()) { emergency_restore.store(restore); }
