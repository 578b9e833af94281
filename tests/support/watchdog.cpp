// Every test program links this watchdog: a test that has not finished
// within its limit (IPS_TEST_LIMIT seconds, which the build sets a little
// below ctest's timeout) is named on standard error and the program ends
// with exit code 1, so a wait that never ends fails in seconds with the
// test's name instead of being killed without a word.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <functional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Never freed, and watched by a detached thread: a test's forked child that
// ends through exit() must find nothing to join.
struct Watch {
  std::chrono::seconds limit;
  std::mutex lock;
  std::condition_variable wake;
  std::string name;
  Clock::time_point deadline{};
  bool running = false;
};

void watch(Watch& w) {
  std::unique_lock<std::mutex> hold(w.lock);
  for (;;) {
    if (!w.running) {
      w.wake.wait(hold);
      continue;
    }
    if (w.wake.wait_until(hold, w.deadline) == std::cv_status::timeout && w.running &&
        Clock::now() >= w.deadline) {
      std::fprintf(stderr, "\n%s did not finish within %lld s: something it waits for never came\n",
                   w.name.c_str(), static_cast<long long>(w.limit.count()));
      std::fflush(stderr);
      std::_Exit(1);
    }
  }
}

class Watchdog : public ::testing::EmptyTestEventListener {
 public:
  explicit Watchdog(int limit_s) : w_(*new Watch) { w_.limit = std::chrono::seconds(limit_s); }

  void OnTestStart(const ::testing::TestInfo& info) override {
    std::lock_guard<std::mutex> hold(w_.lock);
    w_.name = std::string(info.test_suite_name()) + "." + info.name();
    w_.deadline = Clock::now() + w_.limit;
    w_.running = true;
    if (!started_) std::thread(watch, std::ref(w_)).detach();
    started_ = true;
    w_.wake.notify_one();
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    std::lock_guard<std::mutex> hold(w_.lock);
    w_.running = false;
    w_.wake.notify_one();
  }

 private:
  Watch& w_;
  bool started_ = false;
};

// Installed before gtest_main runs the tests.
const bool installed = [] {
  const char* limit = std::getenv("IPS_TEST_LIMIT");
  const int seconds = limit ? std::atoi(limit) : 0;
  if (seconds > 0) ::testing::UnitTest::GetInstance()->listeners().Append(new Watchdog(seconds));
  return true;
}();

}  // namespace
