// Line recall and the clear-input key: PgUp, PgDn and Ctrl-End where the
// kernel has bound no macro to them.
#include <gtest/gtest.h>

#include "machine_fixture.h"
#include "vm/devices/pc_keys.h"

namespace {

PcKey page_up() { return pc_special_key(SpecialKey::page_up); }
PcKey page_down() { return pc_special_key(SpecialKey::page_down); }
PcKey ctrl_end() { return pc_special_key(SpecialKey::end, mod_ctrl); }
PcKey enter() { return pc_special_key(SpecialKey::enter); }

// Plays both sides of the input area: press() is the user, submit() adds what a kernel does after
// a line. The area is blanked at the start because the dots of TestMachine would count as text and
// be recorded with the first line.
struct Recall : TestMachine {
  Recall() { blank_input(); }
  void blank_input() {
    for (Addr a = 0x200; a < 0x400; ++a) m.image.bytes[a] = ' ';
  }
  void press(PcKey k) {
    // Each key is edited at once, so the key buffer never fills, however long the line. A failed
    // assertion leaves only this function, not the test that called it.
    ASSERT_TRUE(key_buffer_push(m.keyboard.buffer, k));
    edit_keys(m);
  }
  // Types a line and Enter, then does what a kernel does with it: blank
  // input area, cursor back at its start.
  void submit(const std::string& line) {
    for (char c : line) press(pc_char_key(static_cast<std::uint8_t>(c)));
    press(enter());
    blank_input();
    // The line counts as taken from here on. Tests that check INPUT_END after an Enter press the
    // key themselves, since this store would hide the result.
    image_store_word(m.image, INPUT_END, 0x3FF);
    m.keyboard.cursor_pos = 0x200;
  }
  // The input area without the cursor mark and trailing blanks.
  std::string input() const {
    std::string s;
    for (Addr a = 0x200; a < 0x400; ++a) s += static_cast<char>(m.image.bytes[a] & 0x7F);
    // For an area of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // result is the empty string.
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
};

TEST(Recall, PgUpAndPgDnWalkThroughTheSubmittedLines) {
  struct Case {
    const char* what;
    std::vector<PcKey> keys;
    std::string input;
    Addr cursor;
  } cases[] = {
      {"PgUp: the newest line", {page_up()}, "3 THREE", 0x207},
      {"PgUp twice", {page_up(), page_up()}, "2 TWO", 0x205},
      {"PgUp past the oldest stays there", {page_up(), page_up(), page_up(), page_up()}, "1 ONE", 0x205},
      {"PgUp, PgUp, PgDn", {page_up(), page_up(), page_down()}, "3 THREE", 0x207},
      {"PgDn past the newest: empty again", {page_up(), page_down()}, "", 0x200},
      {"PgDn with nothing recalled does nothing", {page_down()}, "TYPED", 0x205},
      {"Ctrl-End clears the input area", {ctrl_end()}, "", 0x200},
      {"Ctrl-End after recalling", {page_up(), ctrl_end()}, "", 0x200},
      {"Ctrl-End starts the walk again", {page_up(), page_up(), ctrl_end(), page_up()}, "3 THREE", 0x207},
  };
  // TYPED is never submitted, so it is not among the recalled lines: PgUp replaces it, and PgDn
  // past the newest line leaves the area empty rather than bringing it back. The cursor ends
  // behind the text, as in 0x200 + 7 for 3 THREE.
  for (const Case& c : cases) {
    Recall r;
    r.submit("1 ONE");
    r.submit("2 TWO   ");  // trailing blanks are not kept
    r.submit("3 THREE");
    for (char ch : std::string("TYPED")) r.press(pc_char_key(static_cast<std::uint8_t>(ch)));
    for (PcKey k : c.keys) r.press(k);
    EXPECT_EQ(r.input(), c.input) << c.what;
    EXPECT_EQ(r.m.keyboard.cursor_pos, c.cursor) << c.what;
    EXPECT_EQ(image_read_word(r.m.image, INPUT_END), 0x3FF) << c.what << ": recalling submits nothing";
  }
}

TEST(Recall, ALongLineWrapsFromRowToRowAsTyping) {
  Recall r;
  // 100 characters fill one row of 64 and 36 places of the next.
  const std::string line(100, 'x');
  r.submit(line);
  r.press(page_up());
  EXPECT_EQ(r.input(), line);
  EXPECT_EQ(r.m.keyboard.cursor_pos, 0x200 + 100);
  EXPECT_EQ(r.at(0x200 + 100), ' ' | 0x80) << "the cursor mark after it";
}

TEST(Recall, EnterOfARecalledLineRecordsItAgain) {
  Recall r;
  r.submit("1 ONE");
  r.submit("2 TWO");
  r.press(page_up());
  r.press(page_up());
  // The text is 5 characters long, so INPUT_END becomes 0x200 + 5 - 1 = 0x204. The line is
  // appended even though the list already holds it; the older entry keeps its place.
  r.press(enter());
  EXPECT_EQ(image_read_word(r.m.image, INPUT_END), 0x204) << "the recalled line is submitted as typed";
  EXPECT_EQ(r.m.keyboard.recall.lines, (std::vector<std::string>{"1 ONE", "2 TWO", "1 ONE"}));
}

TEST(Recall, OnlyTextInTheInputAreaIsRecorded) {
  struct Case {
    const char* what;
    Addr cursor;
    std::size_t recorded;
  } cases[] = {
      {"Enter at the start of the input area", 0x200, 0},
      {"Enter in the upper half", 0x150, 0},
      {"Enter at the very top", 0x000, 0},
      {"Enter behind blanks only", 0x210, 0},
      {"Enter at the end of the input area", 0x3FF, 1},
  };
  // The upper half still holds the dots of TestMachine, so the Enter at 0x150 has text before it
  // and still records nothing. In the last case the cursor stands well behind TEXT, which fills
  // 0x300 to 0x303.
  for (const Case& c : cases) {
    Recall r;
    if (c.recorded) r.put(0x300, "TEXT");
    r.m.keyboard.cursor_pos = c.cursor;
    r.press(enter());
    EXPECT_EQ(r.m.keyboard.recall.lines.size(), c.recorded) << c.what;
  }
}

TEST(Recall, KeepsTheNewestLines) {
  Recall r;
  // The lines are numbered from 0 to recall_limit + 2, three more than fit, so 0, 1 and 2 drop out
  // and 3 becomes the oldest.
  for (std::size_t i = 0; i < recall_limit + 3; ++i) r.submit(std::to_string(i));
  ASSERT_EQ(r.m.keyboard.recall.lines.size(), recall_limit);
  EXPECT_EQ(r.m.keyboard.recall.lines.front(), "3");
  r.press(page_up());
  EXPECT_EQ(r.input(), std::to_string(recall_limit + 2));
}

// The remote's input begins at 0x380, below its status rows: recall,
// Ctrl-End and Home keep to the kernel's own input, found from its first
// cursor or given on the command line.
TEST(Recall, KeepsToTheKernelsOwnInputStart) {
  struct Case {
    const char* what;
    int option;                  // --input-start, -1 for none
    std::vector<Cell> cursors;   // code 56 after the load, in order
    Addr start;
  } cases[] = {
      {"no cursor set: the input area", -1, {}, 0x200},
      {"the first cursor after the load", -1, {0x380}, 0x380},
      {"later cursors do not move it", -1, {0x380, 0x210, 0x3C0}, 0x380},
      {"the option wins", 0x300, {0x380}, 0x300},
  };
  for (const Case& c : cases) {
    Recall r;
    // This comes before the cursors are set, as it stands for the load: the first prim_set_cursor
    // after it fixes the start unless an option is given.
    reset_input_start(r.m.keyboard, c.option);
    r.blank_input();
    r.put(0x200, "STATUS ROWS");
    for (Cell pos : c.cursors) {
      r.push(pos);
      prim_set_cursor(r.m);
    }
    EXPECT_EQ(r.m.keyboard.input_start, c.start) << c.what;
    r.m.keyboard.cursor_pos = c.start;
    r.put(c.start, "1 ONE");
    // The cursor goes right behind the 5 characters, because Enter takes the text up to it. With
    // the start at 0x200 the rest of STATUS ROWS still follows the cursor and must not be
    // recorded.
    r.m.keyboard.cursor_pos = static_cast<Addr>(c.start + 5);
    r.press(enter());
    ASSERT_EQ(r.m.keyboard.recall.lines, (std::vector<std::string>{"1 ONE"})) << c.what;
    r.press(ctrl_end());
    EXPECT_EQ(r.m.keyboard.cursor_pos, c.start) << c.what;
    EXPECT_EQ(r.text(c.start, 5), "\xA0    ") << c.what << ": blanks and the cursor mark";
    // With the start at 0x200 the status text lies inside the input area, so 1 ONE and Ctrl-End
    // have overwritten it and there is nothing above to compare.
    if (c.start != 0x200) {
      EXPECT_EQ(r.text(0x200, 11), "STATUS ROWS") << c.what << ": the rows above stay";
    }
    r.press(page_up());
    EXPECT_EQ(r.text(c.start, 5), "1 ONE") << c.what;
    r.press(pc_special_key(SpecialKey::home));
    EXPECT_EQ(r.m.keyboard.cursor_pos, c.start) << c.what << ": Home goes to the input start";
  }
}

TEST(Recall, AKernelMacroOnTheKeyWins) {
  for (PcKey k : {page_up(), page_down(), ctrl_end()}) {
    Recall r;
    // With a line to recall, PgUp would show 1 ONE if the macro did not come first.
    r.submit("1 ONE");
    r.push_text("MINE");
    r.push(k.scan);
    prim_define_macro(r.m);
    r.press(k);
    EXPECT_EQ(r.input(), "MINE") << int(k.scan);
    // MINE fills 0x200 to 0x203. Recalling would have left INPUT_END at 0x3FF.
    EXPECT_EQ(image_read_word(r.m.image, INPUT_END), 0x203) << "the macro submits";
  }
}

}  // namespace
