// The fast loop against the plain one-step algorithm, in each of the ways
// the loop is compiled: with the NOBIOS timer's hook (its countdown done
// inline), with the BIOS timer's hook (its flag tested inline) and with a
// hook of the test's own (called through its pointer). Two machines get the
// same image; one runs run_steps, the other interpreter_step as often; then
// registers, Image, timer state, the tick services' record of where they
// ran and every screen-hook call must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include "support/machine.h"

namespace {

enum class Hook { nobios, bios, counting };

const char* hook_name(Hook h) {
  switch (h) {
    case Hook::nobios: return "nobios";
    case Hook::bios: return "bios";
    case Hook::counting: return "counting";
  }
  return "";
}

// A free code whose primitive plays the BIOS: it posts the event wait's flag,
// so the next byte access in BIOS mode posts a tick.
constexpr int post_code = 0xC8;
// A free code whose primitive requests a tick at once, as a table call may.
constexpr int tick_code = 0xC9;

void post_wait(Machine& m) { m.timer.wait_posted.store(0x80); }
void set_tick(Machine& m) { m.interp.tick_pending = true; }

void bind_test_codes(CodeTable& t) {
  bind_core_codes(t);
  t[post_code] = post_wait;
  t[tick_code] = set_tick;
}

// What a tick service saw: enough to tell after which primitive it ran.
using ServiceRun = std::tuple<int, Addr, Addr, Addr, Addr, std::uint64_t>;

struct Recorder {
  std::vector<ServiceRun> services;
  std::vector<std::pair<Addr, std::uint8_t>> shown;
  std::uint64_t accesses = 0;
  int stop_at_tick = 0;  // 0: never
};

template <int slot>
void record_service(Machine& m) {
  auto& rec = *static_cast<Recorder*>(m.image.screen_ctx);
  rec.services.emplace_back(slot, m.interp.ip, m.interp.wp, m.image.ps, m.image.rs, m.ticks);
  if (slot == tick_edit_keys && rec.stop_at_tick != 0 && static_cast<int>(m.ticks) + 1 == rec.stop_at_tick)
    m.interp.stop_requested = true;
  // A service writes the Image too, as the clock and the editor do, with
  // hooks and screen: byte 0x0001 of SCREEN counts the ticks.
  if (slot == tick_clock) image_write_byte(m.image, 0x0001, static_cast<std::uint8_t>(m.ticks));
}

void show(void* ctx, Addr a, std::uint8_t b) { static_cast<Recorder*>(ctx)->shown.emplace_back(a, b); }
void count_access(void* ctx) { ++static_cast<Recorder*>(ctx)->accesses; }

// Each word's code field is at 0x2000 + 2 * code.
Cell word_of(int code) { return static_cast<Cell>(0x2000 + 2 * code); }

// Programs made of the pairs that the loop runs as one piece of code, and of
// what lies around them, so that each pair runs often: `1bliteral +`,
// `1bliteral -`, `I +`, a comparison then bronz, a variable then `@` then
// execute, a colon word whose first operation is `1bliteral` and one whose
// body is `- =0`. The event wait's flag is posted (post_code) before some of
// them, so that in BIOS mode the first part's byte access completes a tick
// between the two parts; the runs' lengths vary, so that a bounded run ends
// between them too.
constexpr Addr one_plus_word = 0x3000;  // : W 1 + ;
constexpr Addr equal_word = 0x3010;     // : = - =0 ;
constexpr Addr variable_word = 0x3020;  // a variable that holds DUP's word
constexpr Addr pairs_end = 0x1400;
// Operations on the stack alone, after a `1bliteral`.
constexpr int stack_codes[] = {13, 15, 16, 17, 19, 20, 26, 27, 28, 29, 31, 32, 33, 34};

void write_pair_program(Machine& m, std::mt19937& rng) {
  Image& im = m.image;
  for (int c = 0; c < 256; ++c) image_store_word(im, word_of(c), static_cast<Cell>(c));
  auto cell = [&](Addr& a, Cell w) {
    image_store_word(im, a, w);
    a = static_cast<Addr>(a + 2);
  };
  auto byte = [&](Addr& a, std::mt19937::result_type b) { im.bytes[a++] = static_cast<std::uint8_t>(b); };
  Addr a = one_plus_word;
  cell(a, 1), cell(a, word_of(9)), byte(a, 1), cell(a, word_of(15)), cell(a, word_of(4));
  a = equal_word;
  cell(a, 1), cell(a, word_of(16)), cell(a, word_of(26)), cell(a, word_of(4));
  a = variable_word;
  cell(a, 3), cell(a, word_of(17));
  Addr p = BOOT_ADDR;
  while (p < pairs_end) {
    switch (rng() % 11) {
      case 0: cell(p, word_of(9)), byte(p, rng()), cell(p, word_of(15)); break;  // 1bliteral +
      case 1: cell(p, word_of(9)), byte(p, rng()), cell(p, word_of(16)); break;  // 1bliteral -
      case 2: cell(p, word_of(23)), cell(p, word_of(15)); break;                 // I +
      case 3: cell(p, word_of(rng() % 2 ? 26 : 29)), cell(p, word_of(11)), cell(p, static_cast<Cell>(p + 2)); break;
      case 4: cell(p, variable_word), cell(p, word_of(5)), cell(p, word_of(45)); break;  // DUP's word @ EXEC
      case 5: cell(p, one_plus_word); break;
      case 6: cell(p, equal_word); break;
      case 7: cell(p, word_of(post_code)); break;
      case 8: cell(p, word_of(17)); break;                                            // DUP
      case 9: cell(p, word_of(10)), cell(p, static_cast<Cell>(rng())); break;        // 2bliteral
      case 10: cell(p, word_of(9)), byte(p, rng()), cell(p, word_of(stack_codes[rng() % std::size(stack_codes)])); break;
    }
  }
  cell(p, word_of(12)), cell(p, BOOT_ADDR);
}

// Whether the last step ran the first part of one of those pairs and the
// cell at ip is its second: ip and wp as the step left them.
bool between_a_pair(const Image& im, Addr ip, Addr wp) {
  const Cell first = static_cast<Cell>(wp - 2), second = image_read_word(im, ip);
  const std::pair<Cell, Cell> pairs[] = {
      {word_of(9), word_of(15)}, {word_of(9), word_of(16)},  {word_of(23), word_of(15)}, {word_of(26), word_of(11)},
      {word_of(29), word_of(11)}, {variable_word, word_of(5)}, {word_of(5), word_of(45)}, {word_of(16), word_of(26)},
      {word_of(26), word_of(4)}};
  return std::find(std::begin(pairs), std::end(pairs), std::pair{first, second}) != std::end(pairs);
}

struct RunSetup {
  std::uint32_t seed;
  Hook hook;
  bool tick_on_entry = false;
  int stop_at_tick = 0;
  bool exit_elsewhere = false;  // code 4 (exit) bound to another primitive
  bool pairs = false;           // write_pair_program's code, where the random code was
};

struct DiffMachine : support::MachineFixture {
  Recorder rec;

  static support::MachineSetup setup(const RunSetup& s) {
    support::MachineSetup w;
    if (s.hook != Hook::bios) w.configuration = support::nobios;
    return w;
  }
  explicit DiffMachine(const RunSetup& s) : MachineFixture(setup(s)) {
    m.image.screen_write_hook = show;
    m.image.screen_ctx = &rec;
    std::mt19937 rng(s.seed);
    for (int a = 0; a < 65536; ++a) m.image.bytes[a] = static_cast<std::uint8_t>(rng());
    if (s.hook == Hook::counting) {
      m.image.access_hook = count_access;
      m.image.access_ctx = &rec;
    }
    // Ticks often enough to matter within a run.
    m.timer.access_countdown = static_cast<std::uint16_t>(1 + rng() % 700);
    m.timer.wait_posted.store(rng() % 2 ? 0x80 : 0);
    fill_code_table(m.interp.code_table, bind_test_codes);
    if (s.exit_elsewhere) m.interp.code_table[4] = prim_nop;
    m.interp.tick_services = {record_service<tick_clock>, record_service<tick_input_ready>,
                              record_service<tick_edit_keys>, record_service<tick_feed>,
                              record_service<tick_serial_pump>};
    m.interp.ip = static_cast<Addr>(rng());
    m.image.ps = static_cast<Addr>(rng());
    m.image.rs = static_cast<Addr>(rng());
    if (s.pairs) {
      write_pair_program(m, rng);
      m.interp.ip = BOOT_ADDR;
      m.image.ps = 0xF000;
      m.image.rs = 0x7000;
    }
    m.interp.tick_pending = s.tick_on_entry;
    rec.stop_at_tick = s.stop_at_tick;
  }
};

void expect_same(const DiffMachine& fast, const DiffMachine& plain) {
  const Machine& f = fast.m;
  const Machine& p = plain.m;
  EXPECT_EQ(f.interp.ip, p.interp.ip);
  EXPECT_EQ(f.interp.wp, p.interp.wp);
  EXPECT_EQ(f.image.ps, p.image.ps);
  EXPECT_EQ(f.image.rs, p.image.rs);
  EXPECT_EQ(f.interp.tick_pending, p.interp.tick_pending);
  EXPECT_EQ(f.interp.stop_requested, p.interp.stop_requested);
  EXPECT_EQ(f.ticks, p.ticks);
  EXPECT_EQ(f.timer.access_countdown, p.timer.access_countdown);
  EXPECT_EQ(f.timer.wait_posted.load(), p.timer.wait_posted.load());
  EXPECT_EQ(f.timer.interval_counter, p.timer.interval_counter);
  EXPECT_EQ(f.event_wait->timer.requests, p.event_wait->timer.requests);
  EXPECT_EQ(fast.rec.accesses, plain.rec.accesses);
  EXPECT_EQ(fast.rec.services, plain.rec.services);
  EXPECT_EQ(fast.rec.shown, plain.rec.shown);
  EXPECT_EQ(0, std::memcmp(f.image.bytes, p.image.bytes, 65536));
}

// How often a tick, or the end of a bounded run, fell between the two parts
// of a pair (between_a_pair).
struct BetweenPairs {
  int ticks = 0, ends = 0;
};

// Runs both machines; returns the steps that ran.
std::uint64_t run_both(const RunSetup& s, std::uint64_t steps, BetweenPairs* between = nullptr) {
  SCOPED_TRACE(testing::Message() << hook_name(s.hook) << " seed " << s.seed);
  DiffMachine fast(s), plain(s);
  std::uint64_t ran = run_steps(fast.m, steps);
  std::uint64_t plain_ran = 0;
  while (plain_ran < steps) {
    interpreter_step(plain.m);
    ++plain_ran;
    if (plain.m.interp.stop_requested) break;
  }
  EXPECT_EQ(ran, plain_ran);
  expect_same(fast, plain);
  if (between) {
    const Image& im = plain.m.image;
    for (const ServiceRun& run : plain.rec.services)
      if (std::get<0>(run) == tick_clock && between_a_pair(im, std::get<1>(run), std::get<2>(run))) ++between->ticks;
    if (between_a_pair(im, plain.m.interp.ip, plain.m.interp.wp)) ++between->ends;
  }
  return ran;
}

class Differential : public testing::TestWithParam<Hook> {};

TEST_P(Differential, RandomImages) {
  for (std::uint32_t seed = 1; seed <= 200; ++seed) run_both({seed, GetParam()}, 5000);
}

TEST_P(Differential, RandomImagesWithATickPendingOnEntry) {
  for (std::uint32_t seed = 1001; seed <= 1100; ++seed) run_both({seed, GetParam(), true}, 2000);
}

TEST_P(Differential, RandomImagesStoppedByATickService) {
  int stopped = 0;
  for (std::uint32_t seed = 2001; seed <= 2100; ++seed)
    if (run_both({seed, GetParam(), seed % 2 == 0, 2}, 20000) < 20000) ++stopped;
  EXPECT_GT(stopped, 0) << "some runs reach their second tick and stop there";
}

// The loop guesses the next operation from the code numbers of the code
// list; with one of those codes bound to another primitive it runs without
// its guesses, and must still agree.
TEST_P(Differential, RandomImagesWithALikelyCodeBoundElsewhere) {
  for (std::uint32_t seed = 3001; seed <= 3100; ++seed) run_both({seed, GetParam(), seed % 2 == 0, 0, true}, 5000);
}

// The pairs the loop may run as one piece of code: a tick after the first
// part is served before the second, and a bounded run may end between them.
TEST_P(Differential, ProgramsOfPairs) {
  BetweenPairs between;
  for (std::uint32_t seed = 4001; seed <= 4100; ++seed)
    run_both({seed, GetParam(), seed % 2 == 0, 0, false, true}, 3000 + seed % 101, &between);
  if (GetParam() != Hook::counting) {
    EXPECT_GT(between.ticks, 0) << "ticks fall between the two parts of a pair";
  }
  EXPECT_GT(between.ends, 0) << "bounded runs end between the two parts of a pair";
}

INSTANTIATE_TEST_SUITE_P(Hooks, Differential, testing::Values(Hook::nobios, Hook::bios, Hook::counting),
                         [](const testing::TestParamInfo<Hook>& param) { return std::string(hook_name(param.param)); });

// Small programs for the paths that random images meet too rarely: cells at
// the top of memory and at the end of SCREEN, moves into SCREEN, stacks
// that wrap.
struct Program {
  const char* what;
  std::vector<Cell> stack;  // pushed in order before the run
  std::vector<Cell> cells;  // the threaded list at 0x0400: codes (as words) and inline cells
  Addr ps = PS_EMPTY;
};

void load_program(Machine& m, const Program& p) {
  for (int c = 0; c < 256; ++c) image_store_word(m.image, word_of(c), static_cast<Cell>(c));
  Addr a = BOOT_ADDR;
  for (Cell c : p.cells) {
    image_store_word(m.image, a, c);
    a = static_cast<Addr>(a + 2);
  }
  m.interp.ip = BOOT_ADDR;
  m.image.ps = p.ps;
  m.image.rs = RS_EMPTY;
  for (Cell w : p.stack) ps_push(m.image, w);
}

TEST(DifferentialPrograms, EdgesOfMemory) {
  const Cell store = word_of(7), store_byte = word_of(8), fetch = word_of(5), move = word_of(42),
             set_bit = word_of(37), swap = word_of(19), invert = word_of(31), literal2 = word_of(10),
             triples = word_of(61), compare = word_of(30);
  const std::vector<Program> programs = {
      {"a cell stored at 0xFFFF wraps to 0x0000", {0x1234, 0xFFFF}, {store}},
      {"a cell stored at 0x03FF shows its low byte only", {0xABCD, 0x03FF}, {store}},
      {"a cell fetched from 0xFFFF", {0xFFFF}, {fetch}},
      {"a byte stored at 0x0000", {0x41, 0x0000}, {store_byte}},
      {"a move across the end of SCREEN", {0x0300, 0x03F0, 0x20}, {move}},
      {"a move that wraps at the top", {0x0500, 0xFFF0, 0x40}, {move}},
      {"a bit set in SCREEN", {3, 0x0010}, {set_bit}},
      {"the top cell inverted in SCREEN", {}, {literal2, 0x1234, invert}, 0x0200},
      {"the stack across 0xFFFF", {1, 2}, {swap, invert}, 0x0002},
      {"triples exchanged across the top", {1, 2, 3, 4, 5, 6}, {triples}, 0x0004},
      {"fields compared across the top", {0xFFF0, 0x0100, 0x20}, {compare}},
  };
  for (Hook hook : {Hook::nobios, Hook::bios, Hook::counting}) {
    for (const Program& p : programs) {
      SCOPED_TRACE(testing::Message() << hook_name(hook) << ": " << p.what);
      RunSetup s{7, hook};
      DiffMachine fast(s), plain(s);
      load_program(fast.m, p);
      load_program(plain.m, p);
      fast.m.timer.wait_posted.store(0x80);
      plain.m.timer.wait_posted.store(0x80);
      const std::uint64_t steps = p.cells.size();
      run_steps(fast.m, steps);
      for (std::uint64_t i = 0; i < steps; ++i) interpreter_step(plain.m);
      expect_same(fast, plain);
    }
  }
}

}  // namespace
