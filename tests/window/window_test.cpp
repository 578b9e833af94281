// The framed window in video memory, and the tick timer with the event wait.
#include <gtest/gtest.h>

#include <memory>
#include <pthread.h>
#include <string>
#include <thread>
#include <csignal>
#include <chrono>
#include <atomic>

#include "support/machine.h"

namespace {

struct WindowMachine : support::MachineFixture {
  explicit WindowMachine(bool credits = false) : MachineFixture(setup(credits)) {
    m.console.version_text = " quillon 1.0 build 26 ";
    draw_frame(m.console);
  }
  static support::MachineSetup setup(bool credits) {
    support::MachineSetup s;
    s.credit_lines = credits;
    return s;
  }
  std::uint8_t ch(int x, int y) const { return m.console.video[((y - 1) * 80 + x - 1) * 2]; }
  std::uint8_t attr(int x, int y) const { return m.console.video[((y - 1) * 80 + x - 1) * 2 + 1]; }
};

// The credit lines land on the terminal after the window is gone: each must
// fit its 80 columns, or it wraps.
TEST(Window, CreditLinesFitEightyColumns) {
  for (const char* line : credit_lines) EXPECT_LE(std::string(line).size(), 80u) << line;
}

// The border runs through columns 8 and 73 and rows 4 and 21, which leaves 64 by 16 cells inside,
// one for each of the 1024 screen bytes. Both texts begin with a blank at column 10, so their
// first letters stand at column 11.
TEST(Window, FrameTitleAndVersionLine) {
  WindowMachine w;
  EXPECT_EQ(w.ch(8, 4), 0xDA);
  EXPECT_EQ(w.ch(9, 4), 0xC4);
  EXPECT_EQ(w.ch(10, 4), ' ');
  EXPECT_EQ(w.ch(11, 4), 'C') << "the title \" Corwent K-4410 IPS Computer \" begins at column 10";
  EXPECT_EQ(w.ch(73, 4), 0xBF);
  EXPECT_EQ(w.ch(8, 5), 0xB3);
  EXPECT_EQ(w.ch(73, 20), 0xB3);
  EXPECT_EQ(w.ch(9, 5), 0x14);
  EXPECT_EQ(w.attr(9, 5), 0x1F);
  EXPECT_EQ(w.ch(8, 21), 0xC0);
  EXPECT_EQ(w.ch(11, 21), 'q');
  EXPECT_EQ(w.ch(73, 21), 0xD9);
  EXPECT_EQ(w.ch(74, 21), ' ');
  EXPECT_EQ(w.ch(1, 1), ' ');
  EXPECT_EQ(w.attr(1, 1), 0x0F) << "outside the frame: blanks in bright white on black";
  EXPECT_EQ(w.attr(1, 25), 0x0F);
}

// Byte a belongs at column 9 + a % 64, row 5 + a / 64: 0x3FF is 1023, so column 9 + 63 = 72 and
// row 5 + 15 = 20. Bit 7 is taken off the character and selects attribute 0x71 instead of 0x1F, so
// 0xC1 shows as 'A' in 0x71.
TEST(Window, ScreenBytesLandInTheirCells) {
  struct Case {
    Addr a;
    std::uint8_t b;
    int x, y;
    std::uint8_t shown, attr;
  } cases[] = {
      {0x000, 0x41, 9, 5, 'A', 0x1F},  {0x000, 0xC1, 9, 5, 'A', 0x71}, {0x3FF, 0x42, 72, 20, 'B', 0x1F},
      {0x040, 0x43, 9, 6, 'C', 0x1F},  {0x001, 0x80, 10, 5, 0, 0x71},  {0x002, 0x00, 11, 5, 0, 0x1F},
      {0x003, 0xDA, 12, 5, 0x5A, 0x71},
  };
  for (const Case& c : cases) {
    // A new machine for each case keeps one write from showing in the next, as two cases use
    // address 0.
    WindowMachine w;
    image_write_byte(w.m.image, c.a, c.b);
    EXPECT_EQ(w.ch(c.x, c.y), c.shown) << std::hex << c.a;
    EXPECT_EQ(w.attr(c.x, c.y), c.attr) << std::hex << c.a;
  }
}

// Words are stored low byte first, so 0x42 goes to 0x03FF, the last screen cell, and 0x41 to the
// byte after it.
TEST(Window, WordAcrossTheScreenEndShowsOnlyItsLowByte) {
  WindowMachine w;
  image_write_word(w.m.image, 0x03FF, 0x4142);
  EXPECT_EQ(w.ch(72, 20), 0x42);
  EXPECT_EQ(w.ch(73, 20), 0xB3) << "the high byte went to 0x0400, outside SCREEN";
  EXPECT_EQ(w.m.image.bytes[0x400], 0x41);
}

// The text starts at column 10, so 63 characters end at column 72, just left of the corner at 73.
TEST(Window, VersionTextUpTo63CharactersKeepsTheCorner) {
  for (int len : {0, 11, 22, 63}) {
    WindowMachine w;
    w.m.console.version_text = std::string(static_cast<std::size_t>(len), 'v');
    draw_frame(w.m.console);
    EXPECT_EQ(w.ch(73, 21), 0xD9) << len;
  }
}

// Column 79 has room for two characters in its row, so "c" wraps to column 1 of row 2. Cell (80,
// 25) is the last one, so only "x" has a place.
TEST(Window, TextsRunOnIntoTheNextRowButNotPastTheScreen) {
  WindowMachine w;
  write_text_at(w.m.console, 79, 1, "abc");
  EXPECT_EQ(w.ch(80, 1), 'b');
  EXPECT_EQ(w.ch(1, 2), 'c');
  write_text_at(w.m.console, 80, 25, "xyz");
  EXPECT_EQ(w.ch(80, 25), 'x');
}

TEST(Window, ExitLeavesAClearedGreyScreenAndAVisibleCursor) {
  WindowMachine w(true);
  EXPECT_FALSE(w.m.console.cursor_visible);
  // Capturing must begin before the exit chain runs, since the chain prints the credit lines to
  // standard output.
  testing::internal::CaptureStdout();
  exit_chain_run(w.m.exit_chain, w.m);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(w.ch(8, 4), ' ');
  EXPECT_EQ(w.attr(40, 12), 0x07);
  EXPECT_TRUE(w.m.console.cursor_visible);
  EXPECT_EQ(w.m.console.cursor_start, 0x0B);
  EXPECT_EQ(out, std::string(credit_lines[0]) + "\n" + credit_lines[1] + "\n\n");
}

// The tick timer and the event wait, with no timer thread: requests are
// counted. The machine starts the IPS-X kernel, whose start-up writes no
// Image byte, so the timer has seen no access yet.
struct TimerMachine : support::MachineFixture {
  explicit TimerMachine(bool bios) : MachineFixture(setup(bios)) {}
  static support::MachineSetup setup(bool bios) {
    support::MachineSetup s;
    if (!bios) s.configuration = support::nobios;
    s.switches = {"/X"};
    return s;
  }
};

TEST(TickTimer, BiosModePostsAtOnceThenAlternatesIntervals) {
  TimerMachine t(true);
  EXPECT_EQ(t.m.host->event_wait.timer.requests, 0u) << "no request before the first access";
  image_read_byte(t.m.image, 0x1234);
  EXPECT_TRUE(t.m.interp.tick_pending);
  EXPECT_EQ(t.m.host->event_wait.timer.requests, 1u);
  EXPECT_EQ(t.m.host->event_wait.timer.last_interval_us, 18544u);
  t.m.interp.tick_pending = false;
  image_write_byte(t.m.image, 0x1234, 1);
  EXPECT_FALSE(t.m.interp.tick_pending) << "nothing happens while bit 7 is clear";
  EXPECT_EQ(t.m.host->event_wait.timer.requests, 1u);
  t.m.timer.wait_posted |= 0x80;
  image_read_byte(t.m.image, 0);
  EXPECT_TRUE(t.m.interp.tick_pending);
  EXPECT_EQ(t.m.host->event_wait.timer.last_interval_us, 19520u);
  exit_chain_run(t.m.exit_chain, t.m);
  EXPECT_EQ(t.m.host->event_wait.timer.cancels, 1u);
}

TEST(TickTimer, NobiosModeTicksEvery5000ByteAccesses) {
  TimerMachine t(false);
  int ticks = 0;
  for (int i = 1; i <= 15000; ++i) {
    image_read_byte(t.m.image, 0);
    if (t.m.interp.tick_pending) {
      EXPECT_EQ(i % 5000, 0) << i;
      ++ticks;
      t.m.interp.tick_pending = false;
    }
  }
  EXPECT_EQ(ticks, 3);
  image_read_word(t.m.image, 0);
  ps_push(t.m.image, 1);
  EXPECT_EQ(t.m.timer.access_countdown, 5000) << "word reads and stack operations are not counted";
  exit_chain_run(t.m.exit_chain, t.m);
  EXPECT_EQ(t.m.host->event_wait.timer.cancels, 0u);
}

// The two requests take 20 and 21 interrupts, 20.5 on average. The expected mean of 20.02 ms
// therefore means about 0.977 ms per interrupt.
TEST(EventWait, RtcGranularityAveragesTwentyMilliseconds) {
  EXPECT_EQ(rtc_interrupts_for(18544), 20u);
  EXPECT_EQ(rtc_interrupts_for(19520), 21u);
  // Requests made just after each post, alternating as the timer makes them.
  Nanos now = 5'000'000'123;
  Nanos start = now;
  const int ticks = 1000;
  for (int i = 0; i < ticks; ++i) {
    Nanos at = event_wait_deadline(now, i % 2 ? 19520 : 18544);
    EXPECT_GT(at, now);
    now = at + 3000;  // the hook notices the post a few microseconds later
  }
  double mean_ms = double(now - start) / ticks / 1e6;
  EXPECT_NEAR(mean_ms, 20.02, 0.01);
}

TEST(EventWait, HostTimerPostsAndCancels) {
  EventWait w;
  event_wait_start(w);
  std::atomic<std::uint8_t> flag{0};
  Nanos t0 = host_now();
  event_wait_set(w, 18544, &flag);
  while (!(flag.load() & 0x80)) event_wait_sleep(w, 50'000'000);
  // The request was for 18.544 ms, so a post before 18 ms would be early. There is no upper bound,
  // because a loaded host may wake late.
  EXPECT_GE(host_now() - t0, 18'000'000);
  flag = 0;
  event_wait_set(w, 18544, &flag);
  event_wait_cancel(w);
  // 40 ms is more than twice the requested 18.544 ms, so a wait that was still active would have
  // posted by now.
  event_wait_sleep(w, 40'000'000);
  EXPECT_EQ(flag.load(), 0) << "a cancelled wait never posts";
  event_wait_stop(w);
}

// The host timer's signal for an interval that ran out while its thread
// could not take it arrives late: by then the request has been replaced,
// and the late signal must not post the new one before its time.
TEST(EventWait, ALateSignalOfAReplacedRequestPostsNothing) {
  EventWait w;
  event_wait_start(w);
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  std::atomic<std::uint8_t> first{0}, second{0};
  event_wait_set(w, 976, &first);  // posts after about 2 ms, held back meanwhile
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const Nanos replaced = host_now();
  event_wait_set(w, 18544, &second);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);  // the late signal is taken here
  EXPECT_EQ(first.load(), 0) << "the replaced request's flag";
  EXPECT_EQ(second.load(), 0) << "the new request posts at its own time";
  while (!(second.load() & 0x80) && host_now() - replaced < 1'000'000'000) event_wait_sleep(w, 50'000'000);
  EXPECT_GE(host_now() - replaced, 18'000'000);
  EXPECT_EQ(second.load(), 0x80);
  event_wait_stop(w);
}

}  // namespace
