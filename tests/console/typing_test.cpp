// Typing at the kernel's pace: keys of a key script and of the terminal go
// into the BIOS buffer only while the kernel can take them. A small kernel
// of the test's own takes each submitted line the way the desktop kernel
// does, and can stay busy with it for a while.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "machine_fixture.h"
#include "vm/devices/pc_keys.h"

namespace {

namespace fs = std::filesystem;

struct PacedMachine : TestMachine {
  std::vector<std::string> lines;       // the rows the kernel took, in order
  std::vector<std::uint64_t> taken_at;  // the tick at which it took each
  int busy_for = 0;                     // ticks that a line keeps it busy
  void (*hint)(Machine& m) = prim_line_wait;  // run while it waits for a line; null: none
  int busy = 0;
  std::string include_path;  // a line INCLUDE feeds this file

  // Booted, the kernel waits for its first line; `booted` false: it has
  // run nothing yet.
  explicit PacedMachine(bool booted = true) {
    for (Addr a = 0x200; a < 0x400; ++a) m.image.bytes[a] = ' ';
    m.keyboard.cursor_pos = 0x200;
    image_store_word(m.image, INPUT_END, 0x3FF);
    if (booted) hint(m);
  }
  void script(const std::string& text) {
    std::string error;
    ASSERT_TRUE(parse_key_script(text, m.keyboard.typing.script, error)) << error;
  }
  void typed(const std::string& text) {
    for (char c : text) typing_enqueue(m.keyboard.typing, c == '\n' ? pc_special_key(SpecialKey::enter) : pc_char_key(c));
  }
  // One tick: the services that matter here, then the kernel runs until
  // the next tick.
  void tick() {
    input_ready_test(m);
    edit_keys(m);
    feed_tick(m);
    ++m.ticks;
    kernel();
  }
  void ticks(int n) {
    for (int i = 0; i < n && !m.interp.stop_requested; ++i) tick();
  }
  void kernel() {
    if (busy > 0) {
      if (--busy > 0) return;
      finish();
    } else if (image_read_byte(m.image, INPUT_READY) == 1) {
      take();
      busy = busy_for;
      if (busy > 0) return;
      finish();
    }
    if (hint) hint(m);
  }
  // Reads the submitted rows, as the desktop kernel's interpreter would.
  void take() {
    Cell end = image_read_word(m.image, INPUT_END);
    for (Addr row = 0x200; row <= end && row < 0x400; row = static_cast<Addr>(row + 64)) {
      std::string s;
      for (Addr a = row; a < row + 64 && a <= end; ++a) s += static_cast<char>(m.image.bytes[a] & 0x7F);
      s.erase(s.find_last_not_of(' ') + 1);
      if (s.empty()) continue;
      lines.push_back(s);
      taken_at.push_back(m.ticks);
      if (s == "INCLUDE") {
        push_text(include_path);
        prim_feed_open(m);
        pop();
        m.image.bytes[FEED_REQUEST] = 1;
      }
    }
  }
  // Done with the text: the input area blank, the cursor at its start.
  void finish() {
    for (Addr a = 0x200; a < 0x400; ++a) m.image.bytes[a] = ' ';
    image_store_word(m.image, INPUT_END, 0x3FF);
    push(0x200);
    prim_set_cursor(m);
    m.image.bytes[INPUT_READY] = 0;
  }
};

using Lines = std::vector<std::string>;

TEST(Typing, LinesTypedAheadRunOneAfterTheOther) {
  std::string ten;
  Lines ten_lines;
  for (int i = 1; i <= 10; ++i) {
    ten += std::to_string(i) + " " + std::to_string(i * i) + " + .\n";
    ten_lines.push_back(std::to_string(i) + " " + std::to_string(i * i) + " + .");
  }
  struct Case {
    const char* what;
    std::string keys;
    int busy_for;
    Lines lines;
  } cases[] = {
      {"three short lines", "1\n2\n3\n", 0, {"1", "2", "3"}},
      {"two lines pasted", "1 2 + .\n10 20 + .\n", 0, {"1 2 + .", "10 20 + ."}},
      {"ten lines pasted", ten, 0, ten_lines},
      {"a line typed while a word runs", "LONG\n1 2 +\n", 50, {"LONG", "1 2 +"}},
      {"Home first while a word runs", "LONG\n{Home}7\n", 50, {"LONG", "7"}},
      {"a line longer than the buffer", std::string(40, 'x') + "\ny\n", 0, {std::string(40, 'x'), "y"}},
  };
  for (const Case& c : cases) {
    for (bool scripted : {true, false}) {
      PacedMachine p;
      p.busy_for = c.busy_for;
      // Names in braces mean something only to the script parser, so the {Home} case has no typed
      // form.
      if (scripted) p.script(c.keys);
      else if (c.keys.find('{') == std::string::npos) p.typed(c.keys);
      else continue;
      p.ticks(400);
      EXPECT_EQ(p.lines, c.lines) << c.what << (scripted ? ", from a key script" : ", typed");
      EXPECT_TRUE(typing_done(p.m.keyboard.typing)) << c.what;
    }
  }
}

// A kernel that takes long to boot runs the line-wait hint first with an
// input seemingly waiting, as the IPS-X kernel does: it is paced from then
// on, but not ready.
TEST(Typing, NothingGoesInBeforeTheKernelIsFirstReady) {
  PacedMachine p(false);
  image_store_word(p.m.image, INPUT_END, 0x1FF);
  prim_line_wait(p.m);
  image_store_word(p.m.image, INPUT_END, 0x3FF);
  p.typed("1\n");
  p.busy = 30;  // still booting
  p.ticks(29);
  EXPECT_EQ(key_buffer_count(p.m.keyboard.buffer), 0);
  EXPECT_EQ(p.m.keyboard.cursor_pos, 0x200) << "nothing was typed";
  p.ticks(20);
  EXPECT_EQ(p.lines, Lines{"1"});
}

TEST(Typing, AWaitCountsFromTheKeyBeforeIt) {
  struct Case {
    const char* script;
    std::uint64_t gap;  // at least these ticks between taking the two lines
  } cases[] = {
      {"a\nb\n", 1},
      {"a\n{wait:10}b\n", 10},
      {"a\n{wait:10}{wait:15}b\n", 25},
      {"a\nb{wait:30}\n", 30},
  };
  for (const Case& c : cases) {
    PacedMachine p;
    p.script(c.script);
    p.ticks(200);
    ASSERT_EQ(p.lines, (Lines{"a", "b"})) << c.script;
    EXPECT_GE(p.taken_at[1] - p.taken_at[0], c.gap) << c.script;
    // The slack of 4 is smaller than the shortest wait: in the 10-tick case a wait counted twice
    // would give 20, above the 14 allowed.
    EXPECT_LE(p.taken_at[1] - p.taken_at[0], c.gap + 4) << c.script << ": the wait is not counted twice";
  }
}

TEST(Typing, AWaitLongerThanTheWordCountsFromTheEnter) {
  PacedMachine p;
  p.busy_for = 20;
  p.script("LONG\n{wait:5}x\n");
  p.ticks(200);
  ASSERT_EQ(p.lines, (Lines{"LONG", "x"}));
  // The bound lies under 20 + 5 = 25, the gap there would be if the wait started only when the
  // word had ended.
  EXPECT_LE(p.taken_at[1] - p.taken_at[0], 24u) << "the wait passed while the word ran";
}

TEST(Typing, AScriptedAltXTakesItsTurn) {
  PacedMachine p;
  p.busy_for = 40;
  p.script("LONG\n{Alt-X}");
  p.ticks(30);
  EXPECT_FALSE(p.m.interp.stop_requested) << "Alt-X waits behind the line";
  p.ticks(30);
  EXPECT_TRUE(p.m.interp.stop_requested);
  EXPECT_EQ(p.lines, Lines{"LONG"});
}

TEST(Typing, AMacroKeySubmitsLikeEnter) {
  PacedMachine p;
  p.push_text("MACRO");
  p.push(0x3B);
  prim_define_macro(p.m);
  p.busy_for = 20;
  // No Enter follows {F1}, so 7 can form a line of its own only if the macro key submits its text.
  p.script("{F1}7\n");
  p.ticks(100);
  EXPECT_EQ(p.lines, (Lines{"MACRO", "7"}));
}

TEST(Typing, KeysWaitWhileAFileIsFed) {
  PacedMachine p;
  fs::path file = fs::temp_directory_path() / ("quillon-typing-" + std::to_string(getpid()) + ".txt");
  std::string text;
  Lines expected{"INCLUDE"};
  for (int i = 0; i < 20; ++i) {
    text += "F" + std::to_string(i) + "\r";
    expected.push_back("F" + std::to_string(i));
  }
  // The temporary stream closes at the end of this statement, so the file is complete before
  // INCLUDE opens it. Binary mode keeps the bare carriage returns as they are.
  std::ofstream(file, std::ios::binary) << text;
  p.include_path = file.string();
  p.busy_for = 3;
  p.script("INCLUDE\nAFTER\n");
  p.ticks(300);
  expected.push_back("AFTER");
  EXPECT_EQ(p.lines, expected);
  fs::remove(file);
}

TEST(Typing, AKernelWithoutAnyHintGetsItsKeysAtOnce) {
  PacedMachine p(false);
  p.hint = nullptr;
  p.busy = 30;  // busy: keys go in all the same
  p.typed("12 34\n56\n");
  p.ticks(static_cast<int>(start_hold_ticks));
  EXPECT_EQ(p.m.keyboard.cursor_pos, 0x200) << "held while the kernel boots";
  p.ticks(1);
  EXPECT_EQ(p.m.keyboard.cursor_pos, 0x200 + 7) << "both lines typed in the first tick, the second after the first";
  EXPECT_EQ(key_buffer_count(p.m.keyboard.buffer), 0);
  EXPECT_TRUE(typing_done(p.m.keyboard.typing)) << "the second line behind it, as the buffer had room";
}

TEST(Typing, AKernelWithOnlyTheIdleHintIsPacedByIt) {
  PacedMachine p(false);
  p.hint = prim_idle;
  prim_idle(p.m);
  p.busy_for = 20;
  p.script("LONG\n1 2 +\n");
  p.ticks(100);
  EXPECT_EQ(p.lines, (Lines{"LONG", "1 2 +"}));
}

TEST(Typing, TheSessionIsIdleOnceEveryLineHasRun) {
  PacedMachine p;
  p.busy_for = 10;
  p.script("1\n2\n");
  EXPECT_FALSE(session_idle(p.m)) << "not before the kernel is first ready";
  std::uint64_t idle_at = 0;
  for (int i = 0; i < 200 && idle_at == 0; ++i) {
    p.tick();
    // idle_at stays 0 if the session does not become idle in 200 ticks, and then the comparison
    // below fails.
    if (session_idle(p.m)) idle_at = p.m.ticks;
  }
  EXPECT_EQ(p.lines, (Lines{"1", "2"}));
  ASSERT_EQ(p.taken_at.size(), 2u);
  // A line taken at tick t with busy_for 10 finishes at t + 10, the first tick that passes here.
  EXPECT_GT(idle_at, p.taken_at[1] + 9) << "idle only once the last line's word has finished";
}

TEST(Typing, TheQueueIsBoundedAndCountsWhatItDrops) {
  Typing t;
  for (std::size_t i = 0; i < typing_queue_limit + 5; ++i) typing_enqueue(t, pc_char_key('a'));
  EXPECT_EQ(t.queue.size(), typing_queue_limit);
  EXPECT_EQ(t.dropped, 5u);
}

}  // namespace
