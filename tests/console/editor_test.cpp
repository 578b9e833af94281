// The line editor, the input-ready test, the cursor primitive and key macros.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "machine_fixture.h"
#include "vm/devices/pc_keys.h"

namespace {

PcKey ch(char c) { return pc_char_key(static_cast<std::uint8_t>(c)); }
PcKey key(SpecialKey k, int mods = 0) { return pc_special_key(k, mods); }
// The result is dereferenced without a check, so c has to be a character for which pc_alt_key has
// a key.
PcKey alt(char c) { return *pc_alt_key(c); }

// Drives the line editor without a terminal: keys go into the machine's own buffer and edit_keys
// takes them from there. The tests count on the starting state, with the cursor at 0x200, insert
// mode on and '.' in the untouched cells.
struct Editor : TestMachine {
  void type(std::initializer_list<PcKey> keys) {
    // The whole list is buffered before edit_keys runs, so one call can pass at most the 15 keys
    // the buffer holds. A failed ASSERT_TRUE leaves only this function; the calling test goes on.
    for (PcKey k : keys) ASSERT_TRUE(key_buffer_push(m.keyboard.buffer, k));
    edit_keys(m);
  }
  void type(const std::string& s) {
    // One key per call, so the length of the string is not bound by the size of the buffer.
    for (char c : s) type({ch(c)});
  }
  Addr cursor() const { return m.keyboard.cursor_pos; }
  Cell input_end() const { return image_read_word(m.image, INPUT_END); }
};

TEST(Editor, InsertAndOverwrite) {
  Editor e;
  e.put(0x200, "XY");
  e.type("AB");
  // The cursor mark is bit 7 of the byte under the cursor: 'X' is 0x58 and shows as 0xD8. Reading
  // the plain character therefore needs the mask 0x7F.
  EXPECT_EQ(e.text(0x200, 4), "AB\xD8Y") << "the cursor mark sits on the X";
  EXPECT_EQ(e.at(0x202) & 0x7F, 'X');
  EXPECT_EQ(e.cursor(), 0x202);

  Editor o;
  o.put(0x200, "XY");
  o.m.keyboard.insert_mode = 0;
  o.type("AB");
  EXPECT_EQ(o.text(0x200, 2), "AB");
  EXPECT_EQ(o.at(0x202), '.' | 0x80);
  EXPECT_EQ(o.cursor(), 0x202);
}

TEST(Editor, InsertKeyTogglesTheMode) {
  Editor e;
  e.type({key(SpecialKey::insert)});
  EXPECT_EQ(e.m.keyboard.insert_mode, 0);
  e.type({key(SpecialKey::insert)});
  EXPECT_EQ(e.m.keyboard.insert_mode, 1);
}

TEST(Editor, InsertShiftsOnlyInTheInputArea) {
  Editor e;
  e.m.keyboard.cursor_pos = 0x100;
  e.put(0x100, "XY");
  e.type("A");
  // 0x100 lies above the input area, so A replaces X and Y stays where it is, taking the mark as
  // the cursor moves on to 0x101.
  EXPECT_EQ(e.text(0x100, 2), std::string("A") + char('Y' | 0x80)) << "the upper half is overwritten";

  Editor last;
  last.m.keyboard.cursor_pos = 0x3FF;
  last.put(0x3FE, "XY");
  last.type("A");
  EXPECT_EQ(last.at(0x3FF), 'A') << "at 0x3FF nothing is shifted";
  EXPECT_EQ(last.at(0x3FE), 'X');
  EXPECT_EQ(last.cursor(), 0x000) << "and the cursor wraps to the top";

  Editor full;
  // Inserting at 0x200 moves each byte of the area up by one, so the '.' from 0x3FE lands on
  // 0x3FF, where the Z was.
  full.put(0x3FF, "Z");
  full.type("A");
  EXPECT_EQ(full.at(0x3FF), '.') << "the byte at 0x3FF is lost when the area shifts up";
}

// With ABCD at 0x200 and the cursor on C at 0x202, Backspace in insert mode removes B and closes
// the gap, leaving "CD." from 0x201. In overwrite mode it puts a space over B and moves nothing,
// giving " CD". Delete closes the gap in both modes.
TEST(Editor, BackspaceAndDeleteShiftTheRestOfScreen) {
  struct Case {
    const char* what;
    Addr start;
    std::uint8_t insert;
    PcKey k;
    Addr cursor;
    const char* at_cursor;  // the three bytes from the new cursor on, marks removed
  } cases[] = {
      {"Backspace, insert", 0x202, 1, key(SpecialKey::backspace), 0x201, "CD."},
      {"Backspace, overwrite", 0x202, 0, key(SpecialKey::backspace), 0x201, " CD"},
      {"Backspace in the upper half", 0x101, 1, key(SpecialKey::backspace), 0x100, "..."},
      {"Delete, insert", 0x201, 1, key(SpecialKey::del), 0x201, "CD."},
      {"Delete, overwrite", 0x201, 0, key(SpecialKey::del), 0x201, "CD."},
  };
  for (const Case& c : cases) {
    Editor e;
    e.put(0x200, "ABCD");
    e.put(0x3FE, "YZ");
    e.m.keyboard.cursor_pos = c.start;
    e.m.keyboard.insert_mode = c.insert;
    e.type({c.k});
    EXPECT_EQ(e.cursor(), c.cursor) << c.what;
    std::string got = e.text(c.cursor, 3);
    got[0] = static_cast<char>(got[0] & 0x7F);
    EXPECT_EQ(got, c.at_cursor) << c.what;
    // Overwriting Backspace is the one case here without a shift. In the others the bytes up to
    // 0x3FF move down by one and a space fills the last cell, so "YZ" at 0x3FE becomes "Z ".
    bool shifted = c.insert == 1 || c.k == key(SpecialKey::del);
    EXPECT_EQ(e.text(0x3FE, 2), shifted ? "Z " : "YZ") << c.what << ": the end of SCREEN";
  }
  Editor upper;
  upper.m.keyboard.cursor_pos = 0x101;
  upper.put(0x3FF, "Z");
  upper.type({key(SpecialKey::backspace)});
  EXPECT_EQ(upper.text(0x3FE, 2), "Z ") << "Backspace above INPUT_AREA still shifts down to 0x3FF";
}

// The screen is 16 rows of 64 cells, 0x000 to 0x3FF, and positions wrap within it. Down from 0x3C5
// gives 0x3C5 + 0x40 = 0x405, which wraps to 0x005, the same column in the top row.
TEST(Editor, CursorKeysWrapAroundScreen) {
  struct Case {
    Addr start;
    SpecialKey k;
    Addr end;
  } cases[] = {
      {0x000, SpecialKey::left, 0x3FF}, {0x3FF, SpecialKey::right, 0x000}, {0x3C5, SpecialKey::down, 0x005},
      {0x005, SpecialKey::up, 0x3C5},   {0x250, SpecialKey::home, 0x200},  {0x050, SpecialKey::end, 0x3FF},
      {0x210, SpecialKey::up, 0x1D0},
  };
  for (const Case& c : cases) {
    Editor e;
    e.m.keyboard.cursor_pos = c.start;
    // 0xFFFF means that no submitted text waits. The checks of the mark below need this, because
    // the mark is not shown while text is waiting.
    image_write_word(e.m.image, INPUT_END, 0xFFFF);
    e.type({key(c.k)});
    EXPECT_EQ(e.cursor(), c.end) << std::hex << c.start;
    EXPECT_EQ(e.at(c.end), '.' | 0x80) << "the mark moves with the cursor";
    if (c.start != c.end) {
      EXPECT_EQ(e.at(c.start), '.') << "and leaves the old place";
    }
  }
}

// Submitting takes two steps. Enter only stores the last submitted position in INPUT_END, here
// 0x20A - 1 = 0x209; INPUT_READY stays 0 until input_ready_test sees that value.
TEST(Editor, EnterSubmitsAndTheNextTickRaisesInputReady) {
  Editor e;
  e.m.keyboard.cursor_pos = 0x20A;
  e.type({key(SpecialKey::enter)});
  EXPECT_EQ(e.input_end(), 0x209);
  EXPECT_EQ(e.cursor(), 0x20A) << "Enter does not move the cursor";
  EXPECT_EQ(e.at(0x20A), '.') << "no mark while submitted text waits";
  EXPECT_EQ(e.at(INPUT_READY), 0);
  input_ready_test(e.m);
  EXPECT_EQ(e.at(INPUT_READY), 1);

  Editor busy;
  busy.m.keyboard.cursor_pos = 0x20A;
  busy.type({key(SpecialKey::enter)});
  busy.m.image.bytes[INPUT_READY] = 30;
  input_ready_test(busy.m);
  EXPECT_EQ(busy.at(INPUT_READY), 30) << "a byte that is not 0 is left alone";

  Editor top;
  top.m.keyboard.cursor_pos = 0x000;
  top.type({key(SpecialKey::enter)});
  // With the cursor at 0 the last position is 0 - 1, which in 16 bits is 0xFFFF, the very value
  // that stands for no input.
  EXPECT_EQ(top.input_end(), 0xFFFF);
  input_ready_test(top.m);
  EXPECT_EQ(top.at(INPUT_READY), 0) << "0xFFFF submits nothing";
}

TEST(Editor, ExtendedKeyComesInTwoReads) {
  Editor e;
  ASSERT_TRUE(key_buffer_push(e.m.keyboard.buffer, key(SpecialKey::page_up)));
  ASSERT_TRUE(key_buffer_push(e.m.keyboard.buffer, key(SpecialKey::f1)));
  ASSERT_TRUE(key_buffer_push(e.m.keyboard.buffer, ch('q')));
  EXPECT_EQ(read_key(e.m), 0);
  EXPECT_TRUE(e.m.keyboard.scan_pending);
  EXPECT_EQ(read_key(e.m), 0x49);
  EXPECT_EQ(read_key(e.m), 0);
  EXPECT_EQ(read_key(e.m), 0x3B);
  EXPECT_EQ(read_key(e.m), 'q');
  EXPECT_FALSE(key_available(e.m));
}

// Both macros are bound to 0x3B, the scan code of F1, and the later one wins. Running it ignores
// the cursor at 0x250: the text goes to 0x200, the cursor ends up right behind it at 0x203, and
// INPUT_END is set to 0x202 as if Enter had been pressed.
TEST(Editor, KeyMacrosNewestFirst) {
  Editor e;
  e.put(0x200, "0123456789");
  e.push_text("OLD");
  e.push(0x3B);
  prim_define_macro(e.m);
  e.push_text("NEW");
  e.push(0x013B);  // only the low byte counts
  prim_define_macro(e.m);
  e.m.keyboard.cursor_pos = 0x250;
  e.type({key(SpecialKey::f1)});
  EXPECT_EQ(e.text(0x200, 10), "NEW3456789") << "the text behind the macro keeps its bytes";
  EXPECT_EQ(e.cursor(), 0x203);
  EXPECT_EQ(e.input_end(), 0x202);
  EXPECT_EQ(e.m.image.ps, PS_EMPTY);

  e.type({key(SpecialKey::f2)});
  EXPECT_EQ(e.text(0x200, 10), "NEW3456789") << "an unbound key does nothing";
  EXPECT_EQ(e.cursor(), 0x203);
}

// With no text the cursor still returns to 0x200 and INPUT_END becomes 0x200 - 1 = 0x1FF. That
// differs from 0xFFFF, so it is not the value for no input.
TEST(Editor, EmptyMacro) {
  Editor e;
  e.push_text("");
  e.push(0x44);
  prim_define_macro(e.m);
  e.m.keyboard.cursor_pos = 0x2A0;
  e.type({key(SpecialKey::f10)});
  EXPECT_EQ(e.cursor(), 0x200);
  EXPECT_EQ(e.input_end(), 0x1FF);
}

TEST(Editor, AltXStopsAndLeavesTheKeysBehindIt) {
  Editor e;
  // All four keys are in the buffer before editing starts. The a is placed, Alt-X ends the loop,
  // and b and c remain, hence the count of 2.
  e.type({ch('a'), alt('x'), ch('b'), ch('c')});
  EXPECT_TRUE(e.m.interp.stop_requested);
  EXPECT_EQ(e.at(0x200), 'a');
  EXPECT_EQ(key_buffer_count(e.m.keyboard.buffer), 2);
}

TEST(Editor, SetCursorPrimitive) {
  Editor e;
  // Only the low ten bits make a screen position: 0x634 & 0x3FF is 0x234.
  e.push(0x634);
  prim_set_cursor(e.m);
  EXPECT_EQ(e.m.keyboard.cursor_pos, 0x234);
  EXPECT_EQ(e.m.keyboard.feed_pos, 0x234);
  EXPECT_EQ(e.at(0x234), '.' | 0x80);
  e.push(0x235);
  prim_set_cursor(e.m);
  EXPECT_EQ(e.at(0x234), '.' | 0x80) << "the old place is not unmarked";
}

TEST(Editor, MacrosCountAgainstTheHeapBudget) {
  Editor e;
  // Starting two nodes below the limit lets the third definition hit it without filling the heap.
  // It also shows that release_macros subtracts just what the macros were charged, as the count
  // returns to this value and not to 0.
  e.m.heap_used = heap_limit - 2 * key_macro_heap_bytes;
  for (int i = 0; i < 2; ++i) {
    e.push_text("X");
    e.push(0x3B);
    prim_define_macro(e.m);
  }
  e.push_text("X");
  e.push(0x3B);
  try {
    prim_define_macro(e.m);
    FAIL() << "the third macro is over the budget";
  } catch (const RuntimeError& err) {
    EXPECT_EQ(err.number, 203);
  }
  release_macros(e.m);
  EXPECT_EQ(e.m.heap_used, heap_limit - 2 * key_macro_heap_bytes) << "release_macros gives the nodes back";
  EXPECT_EQ(e.m.keyboard.macro_list, nullptr);
}

TEST(KeyBuffer, HoldsFifteenKeysInOrder) {
  KeyBuffer b;
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(key_buffer_push(b, PcKey{static_cast<std::uint8_t>('a' + i), 0}));
  EXPECT_FALSE(key_buffer_push(b, PcKey{'z', 0})) << "one slot of the ring stays free";
  EXPECT_EQ(key_buffer_room(b), 0);
  PcKey k;
  for (int i = 0; i < 15; ++i) {
    // Peeking must leave the key in place; if it removed it, the take that follows would already
    // return the next letter.
    ASSERT_TRUE(key_buffer_peek(b, k));
    ASSERT_TRUE(key_buffer_take(b, k));
    EXPECT_EQ(k.ch, 'a' + i);
  }
  EXPECT_FALSE(key_buffer_take(b, k));
}

TEST(IdleHint, ReturnsAtOnceInNobiosMode) {
  TestMachine t(false);
  auto before = std::chrono::steady_clock::now();
  prim_idle(t.m);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(5));
}

TEST(IdleHint, SleepsUntilTheTickIsDueOrAWakeUp) {
  TestMachine t(true, true);
  // The start-up's first Image access posted a tick and started the wait.
  ASSERT_TRUE(t.m.interp.tick_pending);
  prim_idle(t.m);
  EXPECT_EQ(t.m.timer.wait_posted.load(), 0) << "a tick is pending: the hint returns at once";
  // Clearing the pending tick is what makes the next call wait, since with a tick pending it
  // returns at once.
  t.m.interp.tick_pending = false;
  prim_idle(t.m);
  EXPECT_TRUE(t.m.interp.tick_pending) << "slept until the interval posted, and took that tick";
  EXPECT_EQ(t.m.timer.wait_posted.load(), 0) << "the next interval has started";

  image_read_byte(t.m.image, 0);
  t.m.interp.tick_pending = false;
  // The thread may signal before or after prim_idle begins to wait, so the test asserts only what
  // holds either way: the call returns and the stack is empty.
  std::thread waker([&] { event_wait_wake(t.m.host->event_wait); });
  prim_idle(t.m);
  // The thread has to be joined before its object is destroyed, or the program would terminate. It
  // also uses t by reference.
  waker.join();
  EXPECT_EQ(t.m.image.ps, PS_EMPTY) << "the hint changes nothing in the machine";
}

}  // namespace
