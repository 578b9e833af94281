// The event timer device on a clock of the test's own.
#include "vm/devices/event_timer.h"

#include <gtest/gtest.h>

namespace {

constexpr Nanos ms = 1'000'000;

// 18544 is 19 * 976, yet the deadline is the 20th interrupt: 20 * 1'000'000'000 / 1024 =
// 19'531'250 ns after the start. The start, 7 s, is itself on the 1024 Hz grid, at interrupt 7168.
TEST(EventTimer, PostsOnTheRtcGridOnceTheDeadlineHasPassed) {
  EventTimer t;
  std::atomic<std::uint8_t> flag{0};
  const Nanos start = 7 * 1000 * ms;  // on an RTC interrupt
  event_timer_set(t, 18544, &flag, start);
  EXPECT_TRUE(event_timer_pending(t));
  EXPECT_EQ(t.deadline, event_wait_deadline(start, 18544));
  EXPECT_EQ(t.deadline - start, 20 * 1'000'000'000LL / 1024) << "the 20th RTC interrupt after the request";
  // One nanosecond early nothing is posted; advance returns true on the call that posts.
  EXPECT_FALSE(event_timer_advance(t, t.deadline - 1));
  EXPECT_EQ(flag.load(), 0);
  EXPECT_TRUE(event_timer_advance(t, t.deadline));
  EXPECT_EQ(flag.load(), 0x80);
  EXPECT_FALSE(event_timer_pending(t));
  EXPECT_FALSE(event_timer_advance(t, t.deadline + 100 * ms)) << "a request posts once";
  EXPECT_EQ(t.requests, 1u);
  EXPECT_EQ(t.last_interval_us, 18544u);
}

// Posting sets bit 7 and keeps the rest: 0x05 | 0x80 = 0x85.
TEST(EventTimer, KeepsTheOtherBitsOfTheFlag) {
  EventTimer t;
  std::atomic<std::uint8_t> flag{0x05};
  event_timer_set(t, 976, &flag, 0);
  EXPECT_TRUE(event_timer_advance(t, 10 * ms));
  EXPECT_EQ(flag.load(), 0x85);
}

TEST(EventTimer, CancelledOrReplacedRequestsNeverPost) {
  EventTimer t;
  std::atomic<std::uint8_t> first{0}, second{0};
  event_timer_set(t, 18544, &first, 0);
  event_timer_cancel(t);
  EXPECT_FALSE(event_timer_advance(t, 1000 * ms));
  EXPECT_EQ(first.load(), 0);
  EXPECT_EQ(t.cancels, 1u);

  // The replacement drops the pending request without a cancel call, and requests still counts it,
  // along with the cancelled one.
  event_timer_set(t, 18544, &first, 0);
  event_timer_set(t, 19520, &second, 5 * ms);
  EXPECT_TRUE(event_timer_advance(t, 1000 * ms));
  EXPECT_EQ(first.load(), 0) << "the new request replaced the pending one";
  EXPECT_EQ(second.load(), 0x80);
  EXPECT_EQ(t.requests, 3u);
}

}  // namespace
