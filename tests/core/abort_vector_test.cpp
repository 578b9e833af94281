// The abort vector (code 71) and the return-stack floor (code 72): an
// interrupt raised from any thread, or a push that would take the return
// stack below its floor, runs the kernel's word as if the word at the step
// boundary had executed it, in the fast loop and the plain step alike.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "core/core_machine.h"

namespace {

constexpr Cell abort_vector_code = 71, rs_floor_code = 72;
constexpr Addr reason_cell = 0x2F00;

enum class Loop { fast, plain };

struct AbortVector : CoreMachine, testing::WithParamInterface<Loop> {
  Addr vector = 0;  // a colon word that ends the run

  void SetUp() override {
    CoreMachine::SetUp();
    m.interp.code_table[stop_code] = prim_test_stop;
    vector = word(1, {word(stop_code)});
  }
  void register_vector(Addr wa, Addr floor) {
    push({wa, reason_cell});
    dispatch(m, abort_vector_code);
    push({floor});
    dispatch(m, rs_floor_code);
  }
  // Runs until the vector has stopped the machine, at most `steps` steps.
  void run(std::uint64_t steps) {
    if (GetParam() == Loop::fast) {
      run_steps(m, steps);
      return;
    }
    for (std::uint64_t i = 0; i < steps && !m.interp.stop_requested; ++i) interpreter_step(m);
  }
  // The vector entered as a call from the cell after `ip`: its return
  // address on the return stack, the reason in its cell.
  void expect_vector_ran(Cell reason, Addr ip) {
    EXPECT_TRUE(m.interp.stop_requested) << "the vector ran";
    EXPECT_EQ(word_at(reason_cell), reason);
    EXPECT_EQ(word_at(im.rs), ip) << "the vector returns to the interrupted list";
  }
};

// The jump at 0x0400 to itself: no primitive of it calls the access hook,
// so it never ticks.
void self_jump(CoreMachine& t) {
  t.list(BOOT_ADDR, {t.word(12), BOOT_ADDR});
  t.m.interp.ip = BOOT_ADDR;
}

TEST_P(AbortVector, AnInterruptRunsTheVectorAtTheNextStepBoundary) {
  self_jump(*this);
  register_vector(vector, 0);
  run(10);
  EXPECT_FALSE(m.interp.stop_requested);
  raise_interrupt(m.interp);
  const Addr rs = im.rs;
  run(10);
  expect_vector_ran(abort_interrupted, BOOT_ADDR);
  EXPECT_EQ(im.rs, rs - 2);
  EXPECT_FALSE(m.interp.interrupt) << "taken once";
  EXPECT_FALSE(m.interp.interrupt_unheard);
}

TEST_P(AbortVector, WithoutAVectorTheInterruptIsHandedBackUnheard) {
  self_jump(*this);
  raise_interrupt(m.interp);
  run(10);
  EXPECT_FALSE(m.interp.interrupt);
  EXPECT_TRUE(m.interp.interrupt_unheard);
  EXPECT_EQ(im.rs, RS_EMPTY) << "nothing was called";
  EXPECT_EQ(m.interp.ip, BOOT_ADDR) << "the loop goes on";
}

// Each pushing primitive in a loop that would push for ever: the floor stops
// it before a byte below the floor is written.
struct Pusher {
  const char* what;
  void (*build)(AbortVector& t);
};

const Pusher pushers[] = {
    {"enter (a word that calls itself)",
     [](AbortVector& t) {
       const Addr ret = t.word(4), r = t.next_word;
       t.word(1, {r, ret});
       t.list(BOOT_ADDR, {r});
     }},
    {"enter through execute",
     [](AbortVector& t) {
       const Addr lit = t.word(10), execute = t.word(45), ret = t.word(4), r = t.next_word;
       t.word(1, {lit, r, execute, ret});
       t.list(BOOT_ADDR, {r});
     }},
    {">r in a loop",
     [](AbortVector& t) {
       Addr lit = t.word(10), to_r = t.word(24), jump = t.word(12);
       t.list(BOOT_ADDR, {lit, 7, to_r, jump, BOOT_ADDR});
     }},
    {"a loop entry that runs its body",
     [](AbortVector& t) {
       // 0 0 $jeex: the limit and the start stay on the return stack, as the
       // jump back skips the loop end.
       Addr lit = t.word(10), entry = t.word(39), end = t.word(40), jump = t.word(12);
       t.list(BOOT_ADDR, {lit, 0, lit, 0, entry, BOOT_ADDR + 18, jump, BOOT_ADDR, end, BOOT_ADDR + 12});
     }},
};

TEST_P(AbortVector, NoPushGoesBelowTheFloor) {
  constexpr Addr floor = 0x0480;  // 56 cells below the empty return stack
  for (const Pusher& p : pushers) {
    SCOPED_TRACE(p.what);
    m.interp.stop_requested = false;
    im.rs = RS_EMPTY;
    im.ps = PS_EMPTY;
    p.build(*this);
    m.interp.ip = BOOT_ADDR;
    register_vector(vector, floor);
    std::vector<std::uint8_t> below(im.bytes, im.bytes + floor);
    run(10000);
    EXPECT_TRUE(m.interp.stop_requested) << "the vector ran";
    EXPECT_EQ(word_at(reason_cell), abort_rs_overflow);
    EXPECT_GE(im.rs, floor - 2) << "only the push into the vector may pass the floor";
    EXPECT_LT(im.rs, floor + 4) << "the stack was full";
    EXPECT_EQ(0, std::memcmp(below.data(), im.bytes, floor - 2)) << "nothing below the floor changed";
  }
}

TEST_P(AbortVector, AFloorWithoutAVectorChangesNothing) {
  const Addr ret = word(4), r = next_word;
  word(1, {r, ret});
  list(BOOT_ADDR, {r});
  m.interp.ip = BOOT_ADDR;
  push({0x0480});
  dispatch(m, rs_floor_code);
  run(200);
  EXPECT_EQ(im.rs, RS_EMPTY - 400) << "every call pushed";
}

TEST_P(AbortVector, AVectorWordThatIsNoColonWordRunsItsOwnStepWithoutTheFloor) {
  // The vector is >r itself: its push is the one that enters the vector.
  const Addr to_r = word(24), lit = word(10), jump = word(12);
  list(BOOT_ADDR, {lit, 9, to_r, jump, BOOT_ADDR});
  m.interp.ip = BOOT_ADDR;
  register_vector(to_r, 0x0480);
  run(400);
  EXPECT_EQ(word_at(reason_cell), abort_rs_overflow);
  EXPECT_EQ(m.interp.rs_floor, 0x0480) << "the floor stays set";
}

INSTANTIATE_TEST_SUITE_P(Loops, AbortVector, testing::Values(Loop::fast, Loop::plain),
                         [](const testing::TestParamInfo<Loop>& i) {
                           return i.param == Loop::fast ? std::string("Fast") : std::string("Plain");
                         });

// The interrupt raised by another thread while the loop runs a jump that
// never ticks: the loop sees it between two steps.
TEST_F(CoreMachine, AnInterruptFromAnotherThreadStopsALoopThatNeverTicks) {
  m.interp.code_table[stop_code] = prim_test_stop;
  const Addr vector = word(1, {word(stop_code)});
  self_jump(*this);
  push({vector, reason_cell});
  dispatch(m, abort_vector_code);
  std::thread raiser([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    raise_interrupt(m.interp);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!m.interp.stop_requested && std::chrono::steady_clock::now() < deadline) run_steps(m, 1'000'000);
  raiser.join();
  EXPECT_TRUE(m.interp.stop_requested);
  EXPECT_EQ(word_at(reason_cell), abort_interrupted);
}

}  // namespace
