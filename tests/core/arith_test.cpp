// Double-length arithmetic and the vector transforms.
#include "core/core_machine.h"

namespace {

// Runs one arithmetic primitive for each table row and compares the whole stack afterwards. The
// test pushes a marker cell and then before, dispatches code through run_code(), and expects the
// marker with after on top of it and no access hook calls.
struct ArithCase {
  const char* what;
  Cell code;
  std::vector<Cell> before, after;  // deepest cell first
};

// A double number has its low cell deeper: {0xFFFF, 0x0001} is 0x1FFFF. u/mod leaves the quotient
// below the remainder and gives 65535 and 0 when the quotient does not fit. The vector rows take
// z, x, y and a fourth cell that is dropped; a full turn is 65536, and lengths grow by about
// 1.647, so (1000, 1000) of length 1414 comes out as 2329.
const ArithCase arith_cases[] = {
    {"d+ carries through all words", 63, {0xFFFF, 0xFFFF, 1, 0}, {0, 0}},
    {"d+ carries into the high word", 63, {0xFFFF, 0x0001, 2, 0x0010}, {0x0001, 0x0012}},
    {"d- borrows through all words", 64, {0, 0, 1, 0}, {0xFFFF, 0xFFFF}},
    {"d- takes the upper pair from the lower", 64, {0x0000, 0x0005, 0x0001, 0x0002}, {0xFFFF, 0x0002}},
    {"u* full product", 43, {0xFFFF, 0xFFFF}, {0x0001, 0xFFFE}},
    {"u* small", 43, {300, 300}, {0x5F90, 0x0001}},
    {"u/mod of 65536 by 2", 44, {0x0000, 0x0001, 2}, {32768, 0}},
    {"u/mod by zero saturates", 44, {0x1234, 0x0005, 0}, {65535, 0}},
    {"u/mod with a quotient beyond a cell saturates", 44, {0xFFFF, 0xFFFF, 1}, {65535, 0}},
    {"u/mod leaves the remainder on top", 44, {7, 0, 3}, {2, 1}},
    {"u/mod with the largest quotient that fits", 44, {0xFFFF, 0x0000, 1}, {65535, 0}},
    {"u/mod just past the largest quotient", 44, {0x0000, 0x0001, 1}, {65535, 0}},
    {"rotation of (1000, 0) by 0", 60, {0, 1000, 0, 0x5555}, {0, 1647, 0}},
    {"rotation by a quarter turn", 60, {16384, 1000, 0, 0}, {0, 0, 1647}},
    {"rotation by a half turn rounds toward zero below 0", 60, {0x8000, 1000, 0, 0}, {0, static_cast<Cell>(-1646), 0}},
    {"vectoring of (1000, 1000)", 59, {0, 1000, 1000, 0x5555}, {8192, 2329, 0}},
    {"vectoring of (-1000, 0)", 59, {0, static_cast<Cell>(-1000), 0, 0}, {32768, 1647, 0}},
    {"vectoring of (0, -1000) converts -pi/2 as a negative number", 59, {0, 0, static_cast<Cell>(-1000), 0},
     {49153, 1647, 0}},
    {"vectoring of the null vector", 59, {0, 0, 0, 0}, {16384, 0, 0}},
    {"vectoring adds the angle in z", 59, {100, 1000, 0, 0}, {100, 1647, 0}},
    {"vectoring of a long vector wraps its length", 59, {0, 0x7FFF, 0x7FFF, 0}, {8192, 76312 - 65536, 0}},
};

class ArithPrimitive : public CoreMachine, public testing::WithParamInterface<ArithCase> {};

TEST_P(ArithPrimitive, LeavesTheStackWithoutHookCalls) {
  const ArithCase& c = GetParam();
  push({0xABCD});  // a cell below the arguments stays
  push(c.before);
  EXPECT_EQ(run_code(c.code), 0);
  std::vector<Cell> want{0xABCD};
  want.insert(want.end(), c.after.begin(), c.after.end());
  EXPECT_EQ(stack(), want) << c.what;
}

// Test names may hold only letters, digits and underscores, so the index stands in for what, which
// holds spaces and signs.
INSTANTIATE_TEST_SUITE_P(Core, ArithPrimitive, testing::ValuesIn(arith_cases),
                         [](const testing::TestParamInfo<ArithCase>& i) { return "case" + std::to_string(i.index); });

}  // namespace
