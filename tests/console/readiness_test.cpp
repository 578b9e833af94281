// The readiness test: the kernel's line-wait hint (or, for a kernel that
// never runs it, the idle hint) with nothing submitted waiting and no file
// fed; no pacing for a kernel that runs neither.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "machine_fixture.h"
#include "vm/devices/pc_keys.h"

namespace {

// Each case holds for either hint, as the one that paces.
struct Hint {
  const char* name;
  void (*run)(Machine& m);
};
const Hint hints[] = {{"line-wait", prim_line_wait}, {"idle hint", prim_idle}};

struct Ready : TestMachine {
  void (*hint)(Machine& m) = prim_line_wait;
  explicit Ready(const Hint& h = hints[0]) : hint(h.run) {
    m.keyboard.cursor_pos = 0x200;
    m.keyboard.feed_pos = 0x200;
    image_store_word(m.image, INPUT_END, 0x3FF);
  }
  void idle() { hint(m); }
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
  for (const Hint& h : hints)
  for (const Case& c : cases) {
    Ready r(h);
    r.m.keyboard.cursor_pos = c.cursor;
    r.m.keyboard.feed_pos = c.feed_pos;
    image_store_word(r.m.image, INPUT_END, c.input_end);
    EXPECT_FALSE(kernel_ready(r.m)) << c.what << ": not before the first idle hint";
    r.idle();
    EXPECT_EQ(kernel_ready(r.m), c.ready) << c.what;
  }
}

TEST(Readiness, ASubmissionWaitsForTheNextHint) {
  for (const Hint& h : hints) {
  Ready r(h);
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
  EXPECT_FALSE(kernel_ready(r.m)) << h.name << ": no hint since the submission";
  r.idle();
  EXPECT_TRUE(kernel_ready(r.m)) << h.name;
  }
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

TEST(Readiness, ThePacingFollowsTheHintsTheKernelRuns) {
  Ready r;
  EXPECT_EQ(kernel_pacing(r.m), Pacing::none);
  r.m.ticks = 100000;
  EXPECT_FALSE(kernel_ready(r.m)) << "a kernel that runs neither hint is never waited for";
  prim_idle(r.m);
  EXPECT_EQ(kernel_pacing(r.m), Pacing::idle_hint);
  EXPECT_TRUE(kernel_ready(r.m));
  prim_line_wait(r.m);
  EXPECT_EQ(kernel_pacing(r.m), Pacing::line_wait);
  prim_idle(r.m);
  EXPECT_EQ(kernel_pacing(r.m), Pacing::line_wait) << "once line-wait has run, it paces alone";
}

// A program that waits on the clock with the idle hint, loaded while the
// kernel runs a line, is busy: only the outer interpreter's next line-wait
// makes the kernel ready again.
TEST(Readiness, AfterALineWaitTheIdleHintMakesNoKernelReady) {
  Ready r;
  r.idle();
  r.press(pc_char_key('W'));
  r.press(pc_special_key(SpecialKey::enter));
  ASSERT_FALSE(kernel_ready(r.m));
  image_store_word(r.m.image, INPUT_END, 0x3FF);  // the kernel took the line and runs it
  r.m.keyboard.cursor_pos = 0x200;
  for (int i = 0; i < 50; ++i) prim_idle(r.m);
  EXPECT_FALSE(kernel_ready(r.m));
  prim_line_wait(r.m);
  EXPECT_TRUE(kernel_ready(r.m));
}

}  // namespace
