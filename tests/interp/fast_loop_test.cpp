// The interpreter loop runs most primitives inline on registers; these tests
// hold it to the plain one-step algorithm, on random images and on the
// rules of ticks and stops.
#include <gtest/gtest.h>

#include <memory>
#include <pthread.h>

#include <random>
#include <vector>

#include "support/machine.h"

namespace {

struct Counted {
  std::uint64_t accesses = 0;
};

void count_access(void* ctx) { ++static_cast<Counted*>(ctx)->accesses; }

struct TestMachine : support::MachineFixture {
  Counted counted;
  explicit TestMachine(std::uint32_t seed) {
    std::mt19937 rng(seed);
    for (int a = 0; a < 65536; ++a) m.image.bytes[a] = static_cast<std::uint8_t>(rng());
    m.image.access_hook = count_access;
    m.image.access_ctx = &counted;
    fill_code_table(m.interp.code_table, bind_core_codes);
    for (auto& s : m.interp.tick_services) s = no_tick_service;
    m.interp.ip = static_cast<Addr>(rng());
  }
};

void expect_same(const TestMachine& a, const TestMachine& b, std::uint32_t seed) {
  SCOPED_TRACE(seed);
  EXPECT_EQ(a.m.interp.ip, b.m.interp.ip);
  EXPECT_EQ(a.m.interp.wp, b.m.interp.wp);
  EXPECT_EQ(a.m.image.ps, b.m.image.ps);
  EXPECT_EQ(a.m.image.rs, b.m.image.rs);
  EXPECT_EQ(a.counted.accesses, b.counted.accesses);
  EXPECT_EQ(0, std::memcmp(a.m.image.bytes, b.m.image.bytes, 65536));
}

TEST(FastLoop, AgreesWithTheStepAlgorithmOnRandomImages) {
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    TestMachine fast(seed), plain(seed);
    const std::uint64_t steps = 5000;
    EXPECT_EQ(run_steps(fast.m, steps), steps);
    for (std::uint64_t i = 0; i < steps; ++i) interpreter_step(plain.m);
    expect_same(fast, plain, seed);
  }
}

// A kernel of hook-free primitives only: the jump at 0x0400 to itself.
void write_self_jump(Machine& m) {
  image_store_word(m.image, 0x2000, 12);  // a word whose code field is jump
  image_store_word(m.image, BOOT_ADDR, 0x2000);
  image_store_word(m.image, BOOT_ADDR + 2, BOOT_ADDR);
  m.interp.ip = BOOT_ADDR;
}

TEST(FastLoop, BoundedRunEndsInALoopThatNeverCallsOut) {
  TestMachine t(7);
  write_self_jump(t.m);
  EXPECT_EQ(run_steps(t.m, 1001), 1001u);
  EXPECT_EQ(t.m.interp.ip, BOOT_ADDR);
}

int services_run = 0;
void stop_at_second_tick(Machine& m) {
  if (++services_run == 2) m.interp.stop_requested = true;
}
void set_tick(Machine& m) { m.interp.tick_pending = true; }

TEST(FastLoop, TicksFromTableCallsRunTheServicesAndStopEndsTheLoop) {
  TestMachine t(9);
  // A colon-free loop: a word with a free code that sets tick_pending, then jump back.
  t.m.interp.code_table[200] = set_tick;
  t.m.interp.tick_services[tick_feed] = stop_at_second_tick;
  image_store_word(t.m.image, 0x2000, 12);
  image_store_word(t.m.image, 0x2002, 200);
  image_store_word(t.m.image, BOOT_ADDR, 0x2002);
  image_store_word(t.m.image, BOOT_ADDR + 2, 0x2000);
  image_store_word(t.m.image, BOOT_ADDR + 4, BOOT_ADDR);
  t.m.interp.ip = BOOT_ADDR;
  services_run = 0;
  run_interpreter(t.m);
  EXPECT_EQ(services_run, 2);
  EXPECT_EQ(t.m.ticks, 2u);
  EXPECT_EQ(t.m.interp.ip, BOOT_ADDR + 2) << "the loop ends right after the step whose tick stopped it";
}

}  // namespace

namespace {

TEST(FastLoop, AStopAlreadyRequestedStillRunsOneStep) {
  TestMachine t(11);
  image_store_word(t.m.image, 0x2000, 10);  // 2bliteral
  image_store_word(t.m.image, BOOT_ADDR, 0x2000);
  image_store_word(t.m.image, BOOT_ADDR + 2, 1234);
  t.m.interp.ip = BOOT_ADDR;
  t.m.image.ps = PS_EMPTY;
  t.m.interp.stop_requested = true;
  run_interpreter(t.m);
  EXPECT_EQ(t.m.interp.ip, BOOT_ADDR + 4) << "exactly one step: the literal";
  EXPECT_EQ(image_read_word(t.m.image, t.m.image.ps), 1234);
}

}  // namespace

namespace {

TEST(Execute, AChainOfExecutesRunsInConstantHostStack) {
  TestMachine t(13);
  // Every cell from 0x8000 up to the empty stack holds the address of a word
  // whose code field is execute; the cell at PS_EMPTY names a 2bliteral.
  image_store_word(t.m.image, 0x3000, 45);
  image_store_word(t.m.image, 0x3010, 10);
  for (Addr a = 0x8000; a < PS_EMPTY; a += 2) image_store_word(t.m.image, a, 0x3000);
  image_store_word(t.m.image, PS_EMPTY, 0x3010);
  image_store_word(t.m.image, BOOT_ADDR, 0x3000);
  image_store_word(t.m.image, BOOT_ADDR + 2, 4321);
  t.m.image.ps = 0x8000;
  t.m.interp.ip = BOOT_ADDR;
  // On a thread with a small stack of its own: a nested call per execute
  // would run far past it.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 64 * 1024);
  pthread_t thread;
  auto step = [](void* machine) -> void* {
    run_steps(*static_cast<Machine*>(machine), 1);
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, step, &t.m), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(t.m.image.ps, PS_EMPTY) << "32764 executes popped, then the literal pushed";
  EXPECT_EQ(image_read_word(t.m.image, t.m.image.ps), 4321);
  EXPECT_EQ(t.m.interp.ip, BOOT_ADDR + 4);
}

}  // namespace

namespace {

// An execute only pops: a chain that outlasts 32768 executes has come round
// to the same stack pointer over the same Image and never ends. A bounded
// run (tests, fuzzing) of n steps runs at most n + 32768 executes, where the
// kernel fuzz target looped for ever on an Image full of 0x2D (execute)
// bytes and ran out of time on images whose every step is a long chain.
TEST(Execute, ABoundedRunEndsAnEndlessChain) {
  struct Case {
    const char* what;
    std::vector<Addr> executes;  // bytes 0x2D here, every other byte 0; empty: every byte 0x2D
  } cases[] = {
      {"every byte 0x2D", {}},
      // Cells of 0 name the word at 0; the cells at 0x0000 and 0x002C name
      // 0x002D and 0x2D00, whose cells name 0x002D again.
      {"three bytes 0x2D", {0x0000, 0x002D, 0x2D00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestMachine t(17);
    std::memset(t.m.image.bytes, c.executes.empty() ? 0x2D : 0, 0x10000);
    for (Addr a : c.executes) t.m.image.bytes[a] = 0x2D;
    t.m.interp.ip = BOOT_ADDR;
    t.m.image.ps = PS_EMPTY;
    EXPECT_EQ(run_steps(t.m, 5000), 1u) << "the first step is the endless chain";
    EXPECT_EQ(t.m.interp.ip, BOOT_ADDR + 2);
  }
}

// Two bytes 0x2D at 0x0000, as the fuzz target loads them: the cell at 0
// names the no-operation at 0x2D2D, every other cell the execute at 0. Each
// step's chain pops round the whole stack to that cell (32768 executes) and
// ends; without a bound on executes 5000 steps would take 160 million.
TEST(Execute, ChainsThatEndStillBoundABoundedRun) {
  TestMachine t(23);
  std::memset(t.m.image.bytes, 0, 0x10000);
  t.m.image.bytes[0] = t.m.image.bytes[1] = 0x2D;
  t.m.interp.ip = BOOT_ADDR;
  t.m.image.ps = PS_EMPTY;
  EXPECT_EQ(run_steps(t.m, 5000), 3u) << "5 executes, 32768, then the rest of the 37768";
}

}  // namespace
