// The clock shown in the bottom line of the window frame.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/machine.h"

namespace {

std::string video_text(Machine& m, int x, int y, int n) {
  std::string s;
  const std::uint8_t* v = video_memory(m.memory);
  for (int i = 0; i < n; ++i) s += static_cast<char>(v[((y - 1) * video_columns + x - 1 + i) * 2]);
  return s;
}

TEST(ClockDisplay, ShowsInTheBottomFrameLineOnEveryTick) {
  support::MachineFixture f;
  Machine& m = f.m;
  draw_frame(m.console);
  for (Addr a : {STOPWATCH_0, STOPWATCH_1, STOPWATCH_2, STOPWATCH_3}) m.image.bytes[a] = 1;
  m.image.bytes[CLK_CS] = 40;
  m.image.bytes[CLK_SEC] = 9;
  m.image.bytes[CLK_MIN] = 5;
  m.image.bytes[CLK_HOUR] = 7;
  image_store_word(m.image, CLK_DAYS, 8095);

  // Eighteen cells from column 53 end at column 70, so the three from 71 show whether the clock
  // writes too far.
  std::string frame = video_text(m, 53, 21, 18);
  std::string beyond = video_text(m, 71, 21, 3);
  clock_tick(m);
  EXPECT_EQ(video_text(m, 53, 21, 18), frame);
  m.settings.show_clock = true;
  clock_tick(m);
  EXPECT_EQ(video_text(m, 53, 21, 18), " 8095 07:05:09.44 ");
  EXPECT_EQ(video_text(m, 71, 21, 3), beyond);
}

}  // namespace
