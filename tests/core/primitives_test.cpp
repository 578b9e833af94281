// The threading, stack, arithmetic, logic and memory primitives.
#include "core/core_machine.h"

namespace {

// Runs the primitives one at a time by code number and checks what each does to the stack, memory,
// ip and the hook count. Plain stack effects sit in a table; the rest have tests that set up
// memory or registers first. run_code() sets ip and wp and clears the hook count before it
// dispatches, so the count is that of one primitive. The last tests instead assemble short
// threaded programs at BOOT_ADDR and let run_steps() run them up to a stop word.
struct StackCase {
  const char* what;
  Cell code;
  std::vector<Cell> before, after;  // deepest cell first
  int hooks;
};

// Conditions give 1 or 0. Bit numbers count by their low five bits: 33 is bit 1, while 16 stays 16
// and is shifted out of the cell, which gives 0. The hook column is part of what is tested: the
// logic and compare rows call it twice, the add and shuffle rows not at all, apart from the
// exchange of triples.
const StackCase stack_cases[] = {
    {"add", 15, {3, 4}, {7}, 0},
    {"add wraps", 15, {0xFFFF, 2}, {1}, 0},
    {"subtract takes the top from the cell below", 16, {5, 7}, {0xFFFE}, 0},
    {"negate", 49, {1}, {0xFFFF}, 0},
    {"negate keeps 0x8000", 49, {0x8000}, {0x8000}, 0},
    {"invert", 31, {0x00FF}, {0xFF00}, 2},
    {"and", 32, {0x0FF0, 0x3C3C}, {0x0C30}, 2},
    {"or", 33, {0x0FF0, 0x3C3C}, {0x3FFC}, 2},
    {"xor", 34, {0x0FF0, 0x3C3C}, {0x33CC}, 2},
    {"=0 of 0", 26, {0}, {1}, 2},
    {"=0 of 5", 26, {5}, {0}, 2},
    {">0 of 1", 27, {1}, {1}, 2},
    {">0 of 0", 27, {0}, {0}, 2},
    {">0 of 0x8000", 27, {0x8000}, {0}, 2},
    {"<0 of 0x8000", 28, {0x8000}, {1}, 2},
    {"<0 of 0x7FFF", 28, {0x7FFF}, {0}, 2},
    {"u>= is unsigned", 29, {0xFFFF, 1}, {1}, 2},
    {"u>= smaller", 29, {1, 0xFFFF}, {0}, 2},
    {"u>= equal", 29, {5, 5}, {1}, 2},
    {"bit 15", 35, {15}, {0x8000}, 0},
    {"bit 16 is beyond a cell", 35, {16}, {0}, 0},
    {"bit 33 is bit 1", 35, {33}, {2}, 0},
    {"drop", 13, {1, 2}, {1}, 0},
    {"drop two", 14, {1, 2, 3}, {1}, 0},
    {"dup", 17, {1, 2}, {1, 2, 2}, 0},
    {"dup two", 18, {1, 2}, {1, 2, 1, 2}, 0},
    {"swap", 19, {1, 2}, {2, 1}, 0},
    {"over", 20, {1, 2}, {1, 2, 1}, 0},
    {"rot-down", 21, {1, 2, 3}, {3, 1, 2}, 0},
    {"rot-up", 22, {1, 2, 3}, {2, 3, 1}, 0},
    {"exchange triples", 61, {9, 1, 2, 3, 4, 5, 6}, {9, 4, 5, 6, 1, 2, 3}, 12},
    {"ps@ on an empty stack", 57, {}, {0xFFF8}, 0},
    {"ps! with 0xFFF8 empties the stack", 58, {1, 2, 0xFFF8}, {}, 0},
    {"rs@ on an empty return stack", 66, {1}, {1, 0x04F0}, 0},
    {"free code 62 does nothing", 62, {1}, {1}, 0},
    {"free code 100 does nothing", 100, {1}, {1}, 0},
};

class StackPrimitive : public CoreMachine, public testing::WithParamInterface<StackCase> {};

TEST_P(StackPrimitive, LeavesTheStackAndCallsTheHook) {
  const StackCase& c = GetParam();
  push(c.before);
  EXPECT_EQ(run_code(c.code), c.hooks);
  EXPECT_EQ(stack(), c.after);
}

INSTANTIATE_TEST_SUITE_P(Core, StackPrimitive, testing::ValuesIn(stack_cases),
                         [](const testing::TestParamInfo<StackCase>& i) { return "case" + std::to_string(i.index); });

using Primitives = CoreMachine;

TEST_F(Primitives, FetchAndStore) {
  put(0x2100, 0xBEEF);
  push({0x2100});
  EXPECT_EQ(run_code(5), 2);
  EXPECT_EQ(stack(), std::vector<Cell>{0xBEEF});
  push({0x2100});
  EXPECT_EQ(run_code(6), 2);
  // A fetched byte fills a whole cell with its high half 0.
  EXPECT_EQ(stack(), (std::vector<Cell>{0xBEEF, 0x00EF}));

  im.ps = PS_EMPTY;
  push({0x1234, 0x2200});
  EXPECT_EQ(run_code(7), 2);
  EXPECT_EQ(word_at(0x2200), 0x1234);
  push({0x5678, 0x2200});
  EXPECT_EQ(run_code(8), 1);
  EXPECT_EQ(word_at(0x2200), 0x1278);
  EXPECT_EQ(stack(), std::vector<Cell>{});
}

TEST_F(Primitives, BitsOfAByte) {
  byte(0x2100) = 0xFF;
  push({3, 0x2100});
  EXPECT_EQ(run_code(36), 2);
  EXPECT_EQ(byte(0x2100), 0xF7);
  push({3 + 32, 0x2100});
  run_code(37);
  EXPECT_EQ(byte(0x2100), 0xFF);

  byte(0x2100) = 0x08;
  // 11 tells the low five bits from the low three: masked to three it would be bit 3 again and
  // give 1.
  for (Cell n : std::vector<Cell>{3, 11, 35}) {
    push({n, 0x2100});
    EXPECT_EQ(run_code(38), 1);
  }
  EXPECT_EQ(stack(), (std::vector<Cell>{1, 0, 1}));
}

// Bit 9 shifts out of the byte, yet the byte is still read and written; address 0x0010 lies in the
// screen, so the write is recorded.
TEST_F(Primitives, SetBitBeyondAByteRewritesItUnchanged) {
  byte(0x0010) = 0x41;
  push({9, 0x0010});
  EXPECT_EQ(run_code(37), 2);
  EXPECT_EQ(byte(0x0010), 0x41);
  EXPECT_EQ(shown, (std::vector<std::pair<Addr, std::uint8_t>>{{0x0010, 0x41}}));
}

TEST_F(Primitives, ThreadingWords) {
  // run_code() puts 0x1002 in wp, so code 2 fetches this cell and code 3 gives its address.
  put(0x1002, 0x4321);
  run_code(2);
  run_code(3);
  EXPECT_EQ(stack(), (std::vector<Cell>{0x4321, 0x1002}));

  run_code(1, 0x2000);
  EXPECT_EQ(m.interp.ip, 0x1002);
  EXPECT_EQ(im.rs, RS_EMPTY - 2);
  EXPECT_EQ(word_at(0x04EE), 0x2000);
  run_code(4, 0x5555);
  EXPECT_EQ(m.interp.ip, 0x2000);
  EXPECT_EQ(im.rs, RS_EMPTY);
}

TEST_F(Primitives, ReturnStackPointerIsReadAndSet) {
  push({0x0700});
  EXPECT_EQ(run_code(67), 0);
  EXPECT_EQ(im.rs, 0x0700);
  EXPECT_EQ(stack(), std::vector<Cell>{});
  run_code(1, 0x2000);  // enter: the return address goes below the new rs
  EXPECT_EQ(word_at(0x06FE), 0x2000);
  EXPECT_EQ(run_code(66), 0);
  EXPECT_EQ(stack(), std::vector<Cell>{0x06FE});
  EXPECT_EQ(im.rs, 0x06FE) << "rs@ leaves rs as it was";
}

TEST_F(Primitives, InlineLiterals) {
  byte(0x2000) = 0xFE;
  EXPECT_EQ(run_code(9, 0x2000), 1);
  EXPECT_EQ(m.interp.ip, 0x2001);
  put(0x2001, 0xA55A);
  EXPECT_EQ(run_code(10, 0x2001), 0);
  EXPECT_EQ(m.interp.ip, 0x2003);
  EXPECT_EQ(stack(), (std::vector<Cell>{0x00FE, 0xA55A}));
}

// Code 11 jumps when bit 0 is clear: 2 jumps although it is not zero, 3 steps over the inline
// target. Code 12 jumps without taking a cell.
TEST_F(Primitives, BranchesTestOnlyBitZero) {
  put(0x2000, 0x3456);
  push({2});
  run_code(11, 0x2000);
  EXPECT_EQ(m.interp.ip, 0x3456);
  push({3});
  run_code(11, 0x2000);
  EXPECT_EQ(m.interp.ip, 0x2002);
  run_code(12, 0x2000);
  EXPECT_EQ(m.interp.ip, 0x3456);
  EXPECT_EQ(stack(), std::vector<Cell>{});
}

TEST_F(Primitives, ReturnStackMoves) {
  push({7});
  run_code(24);
  EXPECT_EQ(stack(), std::vector<Cell>{});
  run_code(23);
  run_code(25);
  EXPECT_EQ(stack(), (std::vector<Cell>{7, 7}));
  EXPECT_EQ(im.rs, RS_EMPTY);
}

struct FieldCase {
  std::vector<std::uint8_t> a1, a2;
  Cell count;
  Cell result;
};

// The result is 0, 1 or 2 for a first field below, equal to or above the second: {1, 2} is 0x0201
// and beats 0x0102.
TEST_F(Primitives, CompareFieldsAsLittleEndianNumbers) {
  const FieldCase cases[] = {
      {{1, 2}, {2, 1}, 2, 2},           // the higher-addressed byte decides
      {{2, 1}, {1, 2}, 2, 0},
      {{5, 6, 7}, {5, 6, 7}, 3, 1},
      {{5, 6, 7}, {5, 6, 9}, 0x0102, 1},  // the count is its low byte: 2 bytes
  };
  for (const FieldCase& c : cases) {
    for (std::size_t i = 0; i < c.a1.size(); ++i) {
      byte(static_cast<Addr>(0x2100 + i)) = c.a1[i];
      byte(static_cast<Addr>(0x2200 + i)) = c.a2[i];
    }
    im.ps = PS_EMPTY;
    push({0x2100, 0x2200, c.count});
    // The byte pairs are all read even when they differ, so 3 bytes cost 2 * 3 + 2 = 8 calls.
    EXPECT_EQ(run_code(30), 2 * (c.count & 0xFF) + 2);
    EXPECT_EQ(stack(), std::vector<Cell>{c.result});
  }
}

TEST_F(Primitives, CompareFieldsCountZeroMeans256) {
  byte(0x2100 + 255) = 1;  // differs only at the last of 256 positions
  push({0x2100, 0x2300, 0});
  EXPECT_EQ(run_code(30), 2 * 256 + 2);
  EXPECT_EQ(stack(), std::vector<Cell>{2});
}

TEST_F(Primitives, MoveBytesCountsTheLowByte) {
  // The pattern runs past 256 bytes, so one byte copied too many would leave 1 at 0x5100 rather
  // than 0.
  for (int i = 0; i < 300; ++i) byte(static_cast<Addr>(0x2100 + i)) = static_cast<std::uint8_t>(i + 1);
  push({0x2100, 0x4000, 0x0103});
  EXPECT_EQ(run_code(42), 6);
  EXPECT_EQ(byte(0x4002), 3);
  EXPECT_EQ(byte(0x4003), 0);
  push({0x2100, 0x5000, 0x0100});
  EXPECT_EQ(run_code(42), 512);
  EXPECT_EQ(byte(0x50FF), 0);  // 256th byte: (255 + 1) & 0xFF
  EXPECT_EQ(byte(0x50FE), 255);
  EXPECT_EQ(byte(0x5100), 0);
}

// The copy goes upward byte by byte, so each byte read after the first is the one just written; a
// copy that respected the overlap would leave 'c' at 0x0103.
TEST_F(Primitives, MoveBytesUpwardByOneRepeatsTheFirstByte) {
  put_bytes(0x0100, {'a', 'b', 'c', 'd'});
  push({0x0100, 0x0101, 3});
  run_code(42);
  EXPECT_EQ(byte(0x0101), 'a');
  EXPECT_EQ(byte(0x0103), 'a');
  EXPECT_EQ(shown.size(), 3u);  // the copy lies in SCREEN, so it is shown
}

// Threaded code at BOOT_ADDR: a counted loop whose body pushes the loop
// index, then the stop word.
class CountedLoop : public CoreMachine {
 protected:
  std::vector<Cell> indices(Cell start, Cell limit, std::initializer_list<Cell> step = {}) {
    m.interp.code_table[stop_code] = prim_test_stop;
    Addr lit = word(10), jeex = word(39), idx = word(23), stop = word(stop_code);
    Addr end_word = word(step.size() ? 41 : 40);
    // ip: lit start lit limit jeex [end-inline] body: idx [lit step] end [body] stop
    Addr a = list(BOOT_ADDR, {lit, start, lit, limit, jeex});
    // This cell must hold the address of the cell behind end_word, known only once the body is
    // laid out. Without a step it is at BOOT_ADDR + 10, the body at + 12, end_word at + 14, and
    // the address stored here is + 16.
    Addr entry_inline = a;
    Addr body = static_cast<Addr>(a + 2);
    a = list(body, {idx});
    for (Cell s : step) a = list(a, {lit, s});
    Addr end_inline = static_cast<Addr>(a + 2);
    a = list(a, {end_word, body, stop});
    put(entry_inline, end_inline);
    m.interp.ip = BOOT_ADDR;
    // The limit ends a loop that would not stop, and the check below then fails.
    run_steps(m, 1000);
    EXPECT_TRUE(m.interp.stop_requested);
    EXPECT_EQ(im.rs, RS_EMPTY);
    return stack();
  }
};

TEST_F(CountedLoop, RunsFromStartToLimitInclusive) { EXPECT_EQ(indices(3, 5), (std::vector<Cell>{3, 4, 5})); }
TEST_F(CountedLoop, StartAboveLimitSkipsTheBody) { EXPECT_EQ(indices(6, 5), std::vector<Cell>{}); }
// With a 16-bit sum 0xFFFF + 1 would be 0, under the limit, and the loop would go on.
TEST_F(CountedLoop, IndexDoesNotWrapAtTheTop) { EXPECT_EQ(indices(0xFFFF, 0xFFFF), std::vector<Cell>{0xFFFF}); }
TEST_F(CountedLoop, StepFromTheStack) { EXPECT_EQ(indices(1, 8, {3}), (std::vector<Cell>{1, 4, 7})); }
// 2 + 0xFFFF counts as 65537, above 9; as -1 the step would give 1 and another pass.
TEST_F(CountedLoop, StepMinusOneEndsAfterThePass) { EXPECT_EQ(indices(2, 9, {0xFFFF}), std::vector<Cell>{2}); }

TEST_F(Primitives, ExecuteEntersAColonWordAndReturnsAfterIt) {
  m.interp.code_table[stop_code] = prim_test_stop;
  Addr lit = word(10), ret = word(4), exec = word(45), stop = word(stop_code);
  Addr colon = word(1, {lit, 42, ret});
  list(BOOT_ADDR, {lit, colon, exec, lit, 7, stop});
  m.interp.ip = BOOT_ADDR;
  // The steps are lit, execute, lit, return, lit and stop.
  EXPECT_EQ(run_steps(m, 100), 6u);  // execute runs the colon word's entry in its own step
  EXPECT_EQ(stack(), (std::vector<Cell>{42, 7}));
}

}  // namespace
