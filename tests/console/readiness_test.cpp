// The readiness test: the kernel's idle hint with nothing submitted waiting
// and no file fed, and the fallback for kernels that never run the hint.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "machine_fixture.h"
#include "vm/devices/pc_keys.h"

namespace {

struct Ready : TestMachine {
  Ready() {
    m.keyboard.cursor_pos = 0x200;
    m.keyboard.feed_pos = 0x200;
    image_store_word(m.image, INPUT_END, 0x3FF);
  }
  void idle() { prim_idle(m); }
  void press(PcKey k) {
    ASSERT_TRUE(key_buffer_push(m.keyboard.buffer, k));
    edit_keys(m);
  }
};

TEST(Readiness, TheIdleHintWithNothingWaitingMakesTheKernelReady) {
  struct Case {
    const char* what;
    Addr cursor, feed_pos;
    Cell input_end;
    bool ready;
  } cases[] = {
      {"input end at the top of the input area", 0x200, 0x200, 0x3FF, true},
      {"input end just at the cursor", 0x20A, 0x000, 0x20A, true},
      {"text before the cursor submitted", 0x20A, 0x000, 0x209, false},
      {"rows of the feed submitted", 0x200, 0x2C0, 0x2BF, false},
      {"nothing submitted: Enter at the very top", 0x000, 0x000, 0xFFFF, true},
  };
  for (const Case& c : cases) {
    Ready r;
    r.m.keyboard.cursor_pos = c.cursor;
    r.m.keyboard.feed_pos = c.feed_pos;
    image_store_word(r.m.image, INPUT_END, c.input_end);
    EXPECT_FALSE(kernel_ready(r.m)) << c.what << ": not before the first idle hint";
    r.idle();
    EXPECT_EQ(kernel_ready(r.m), c.ready) << c.what;
  }
}

TEST(Readiness, ASubmissionWaitsForTheNextIdleHint) {
  Ready r;
  r.idle();
  ASSERT_TRUE(kernel_ready(r.m));
  r.press(pc_char_key('1'));
  EXPECT_TRUE(kernel_ready(r.m)) << "typing submits nothing";
  r.press(pc_special_key(SpecialKey::enter));
  EXPECT_FALSE(kernel_ready(r.m)) << "the line waits";
  // The kernel takes the line and sets its cursor back: it is still at work
  // until it runs the idle hint again.
  image_store_word(r.m.image, INPUT_END, 0x3FF);
  r.m.keyboard.cursor_pos = 0x200;
  EXPECT_FALSE(kernel_ready(r.m)) << "no idle hint since the submission";
  r.idle();
  EXPECT_TRUE(kernel_ready(r.m));
}

TEST(Readiness, AMacroKeySubmits) {
  Ready r;
  r.push_text("1 2 +");
  r.push(0x3B);
  prim_define_macro(r.m);
  r.idle();
  r.press(pc_special_key(SpecialKey::f1));
  EXPECT_FALSE(kernel_ready(r.m));
}

TEST(Readiness, NotWhileAFileIsFed) {
  Ready r;
  auto path = std::filesystem::temp_directory_path() / ("quillon-ready-" + std::to_string(getpid()) + ".txt");
  std::ofstream(path) << "1 2 +\r";
  r.push_text(path.string());
  prim_feed_open(r.m);
  ASSERT_EQ(r.pop(), 1);
  r.idle();
  EXPECT_FALSE(kernel_ready(r.m)) << "the feed is open";
  r.m.image.bytes[INPUT_READY] = 0;
  r.m.image.bytes[FEED_REQUEST] = 1;
  feed_tick(r.m);
  ASSERT_FALSE(r.m.feed.feed_open) << "the whole file in one batch";
  r.idle();
  EXPECT_FALSE(kernel_ready(r.m)) << "its rows are submitted and wait";
  prim_set_cursor(r.m);  // the kernel has read them: cursor and feed_pos back to the start
  image_store_word(r.m.image, INPUT_END, 0x3FF);
  r.idle();
  EXPECT_TRUE(kernel_ready(r.m));
  std::filesystem::remove(path);
}

TEST(Readiness, AKernelWithoutTheIdleHintIsReadyAfterABoundedWait) {
  Ready r;
  r.m.ticks = readiness_fallback_ticks - 1;
  EXPECT_FALSE(kernel_ready(r.m));
  r.m.ticks = readiness_fallback_ticks;
  EXPECT_TRUE(kernel_ready(r.m));
  r.press(pc_special_key(SpecialKey::enter));
  EXPECT_TRUE(kernel_ready(r.m)) << "without the hint, nothing waits for the kernel";
  // Once the hint has run, it counts, however late.
  r.idle();
  r.press(pc_char_key('7'));
  r.press(pc_special_key(SpecialKey::enter));
  EXPECT_FALSE(kernel_ready(r.m));
}

}  // namespace
