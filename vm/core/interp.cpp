// The inner interpreter.
//
// An IPS kernel is indirect-threaded code. A word is a code field (one cell)
// followed by its parameter field; a colon definition's parameter field is a
// list of cells, each the address of another word's code field:
//
//        header       code field  parameter field
//   +--------------+-----------+------+------+------+
//   | len code link|   0x0001  | @DUP | @ +  | @RET |    a colon definition
//   +--------------+-----------+------+------+------+
//                                 |
//                                 v
//                  +-----------+
//                  |   0x0011  |   DUP: code 17, no parameter field
//                  +-----------+
//
// One step: wp = the cell at ip, ip += 2; cw = the code field at wp, wp += 2;
// call CodeTable[cw & 0xFF]. The primitive finds its parameter field at wp
// and any inline operands at ip. "enter" (code 1) pushes ip and sets ip = wp;
// "return" (code 4) pops it back. Between two primitives the loop tests
// tick_pending and runs the periodic services once per tick.
#include "vm/core/interp.h"

#include "vm/core/clock.h"
#include "vm/core/ops.h"
#include "vm/core/primitives.h"
#include "vm/machine.h"

using namespace ops;

void no_tick_service(Machine&) {}

void dispatch(Machine& m, Cell cw) { m.interp.code_table[cw & 0xFF](m); }

void fill_code_table(CodeTable& t, void (*bind)(CodeTable&)) {
  t.fill(prim_nop);
  if (bind) bind(t);
}

void run_tick_services(Machine& m) {
  Interp& in = m.interp;
  for (TickService service : in.tick_services) service(m);
  in.tick_pending = false;
  ++m.ticks;
  if (m.run_is_done && m.run_is_done(m)) {
    in.stop_requested = true;
  } else if (m.max_ticks != 0 && m.ticks >= m.max_ticks) {
    in.stop_requested = true;
    m.tick_bound_reached = true;
  }
}

void take_abort_vector(Machine& m, Cell reason) {
  Interp& in = m.interp;
  image_write_word(m.image, in.abort_reason, reason);
  in.cw = image_read_word(m.image, in.abort_word);
  in.wp = static_cast<Addr>(in.abort_word + 2);
  const Primitive p = in.code_table[in.cw & 0xFF];
  if (p == prim_enter) {
    rs_push(m.image, in.ip);
    in.ip = in.wp;
    return;
  }
  // Any other word's own step runs without the floor, which it may set.
  const Addr floor = in.rs_floor;
  in.rs_floor = 0;
  note_rs_bound(in);
  p(m);
  if (in.rs_floor == 0) in.rs_floor = floor;
  note_rs_bound(in);
}

// The loop tests one word of the program for every machine's interrupt:
// its address costs no register of the loop's, where the machine's own flag
// would. It counts the interrupts raised and not yet taken.
static std::atomic<unsigned> interrupts_raised{0};

// The floor of the machine whose loop runs on this thread, where the loop
// reads it without a register of its own; set when the loop starts and
// after every table call (code 72 is one). It is held as the lowest rs from
// which a push of one cell stays at or above the floor (rs_bound + 2), so
// that the test of enter and >r compares rs itself.
static thread_local int loop_rs_limit = rs_no_floor + 2;

void raise_interrupt(Interp& in) {
  if (!in.interrupt.exchange(true)) interrupts_raised.fetch_add(1);
}

void raise_monitor(Interp& in) {
  if (!in.monitor_asked.exchange(true)) interrupts_raised.fetch_add(1);
}

bool take_monitor(Interp& in) {
  if (!in.monitor_asked.exchange(false)) return false;
  interrupts_raised.fetch_sub(1);
  return true;
}

bool take_interrupt(Machine& m) {
  Interp& in = m.interp;
  if (in.interrupt.exchange(false)) interrupts_raised.fetch_sub(1);
  if (in.abort_word == 0) {
    in.interrupt_unheard = true;
    return false;
  }
  take_abort_vector(m, abort_interrupted);
  return true;
}

void interpreter_step(Machine& m) {
  Interp& in = m.interp;
  // The vector taken at the step boundary is the step.
  if (in.interrupt.load(std::memory_order_relaxed) && take_interrupt(m)) {
    if (in.tick_pending) run_tick_services(m);
    return;
  }
  in.wp = image_read_word(m.image, in.ip);
  in.ip = static_cast<Addr>(in.ip + 2);
  in.cw = image_read_word(m.image, in.wp);
  in.wp = static_cast<Addr>(in.wp + 2);
  in.code_table[in.cw & 0xFF](m);
  if (in.tick_pending) run_tick_services(m);
}

// The loop proper. ip, the code field address and the stack pointers live
// in a local Regs; every code whose table entry is one of the core
// operations of ops.h runs inline on it, and any other code is called
// through the table with the registers written back first. Table calls and
// the access hook alone can set tick_pending, and a table call or a tick
// service alone can set stop_requested, so the flags are tested after
// those: after every table call and after every inline operation whose
// hook call completed a tick (or, with a hook the loop does not know, after
// every one that called it).
//
// The loop is compiled once per access hook: the two of the tick timer,
// whose work it does inline (NOBIOS: the countdown in a register; BIOS: the
// test of the posted flag, the hook itself called when it is set), and any
// other, called through its pointer.
namespace {

enum FastKind : std::uint8_t {
  kind_call,
  kind_execute,
#define IPS_KIND(routine) kind_##routine,
  PLAIN_OPS(IPS_KIND) HOOKED_OPS(IPS_KIND)
#undef IPS_KIND
};

// X(operation, likely): the operation that most often follows another in
// the profile of real programs (the IPS-X kernel compiling the desktop
// kernel's source, the sieve) and of the benchmarks, where one stands out.
// The loop tests for it with a branch of its own before the jump through
// the table: a return, whose next operation depends on where it returns to,
// is far better predicted so. (A second guess for each was measured too:
// three of the four benchmarks ran slower.)
#define IPS_LIKELY(X)                                                                                       \
  X(add, loop_end) X(literal1, add) X(exit, enter) X(loop_index, add) X(loop_end, loop_index)              \
      X(enter, literal1) X(variable, fetch) X(dup, literal1) X(bronz, dup) X(fetch, execute)              \
          X(zero_eq, bronz) X(sub, enter) X(store_byte, dup) X(unsigned_ge, bronz) X(loop_end_step, literal1) \
              X(execute, dup) X(swap, literal1) X(jump, bronz) X(fetch_byte, bronz) X(store, exit)

// Each operation that IPS_LIKELY names as likely, once (the cases of the
// loop's test for a guess; the check below holds it to IPS_LIKELY).
#define IPS_LIKELY_TARGETS(X) \
  X(loop_end) X(add) X(enter) X(loop_index) X(literal1) X(fetch) X(dup) X(bronz) X(execute) X(exit)

constexpr bool is_likely_target(FastKind k) {
#define IPS_IS_TARGET(routine) \
  if (k == kind_##routine) return true;
  IPS_LIKELY_TARGETS(IPS_IS_TARGET)
#undef IPS_IS_TARGET
  return false;
}
#define IPS_LIKELY_LISTED(after, likely) \
  static_assert(is_likely_target(kind_##likely), "IPS_LIKELY_TARGETS must list " #likely);
IPS_LIKELY(IPS_LIKELY_LISTED)
#undef IPS_LIKELY_LISTED

// The code number of an inline operation in the code list: a guess
// compares the code field's low byte with it.
consteval int number_of(FastKind k) {
#define IPS_NUMBER_OF(number, routine, name, kernel_name, effect, operand, path, part) IPS_NUMBER_OF_##path(number, routine)
#define IPS_NUMBER_OF_plain(number, routine) \
  if (k == kind_##routine) return number;
#define IPS_NUMBER_OF_hooked IPS_NUMBER_OF_plain
#define IPS_NUMBER_OF_table(number, routine)
  IPS_CODES(IPS_NUMBER_OF)
#undef IPS_NUMBER_OF_table
#undef IPS_NUMBER_OF_hooked
#undef IPS_NUMBER_OF_plain
#undef IPS_NUMBER_OF
  return -1;
}

// The guesses hold while every likely operation's code runs its own
// primitive (tests may bind others in their place).
bool binds_likely(const CodeTable& t) {
  bool own = true;
#define IPS_OWN(routine) own = own && t[number_of(kind_##routine)] == prim_##routine;
  IPS_LIKELY_TARGETS(IPS_OWN)
#undef IPS_OWN
  return own;
}

constexpr FastKind likely_after(FastKind k) {
  switch (k) {
#define IPS_LIKELY_CASE(after, likely) \
  case kind_##after: return kind_##likely;
    IPS_LIKELY(IPS_LIKELY_CASE)
#undef IPS_LIKELY_CASE
    default: return kind_call;  // none
  }
}

// X(first, second): the pairs the loop runs as one
// piece of code when the second follows the first (IPS_FUSE_ONE), where
// the profile of the benchmarks and of XCOMPILE shows them often and each
// one measured fewer instructions (docs/performance.md).
#define IPS_PAIRS(X) X(literal1, add) X(unsigned_ge, bronz)

constexpr bool fused_with(FastKind first, FastKind second) {
#define IPS_IS_PAIR(a, b) \
  if (first == kind_##a && second == kind_##b) return true;
  IPS_PAIRS(IPS_IS_PAIR)
#undef IPS_IS_PAIR
  return false;
}

// The rows of the code list whose path is plain or hooked run inline, each
// while the code table still holds its own primitive (tests bind others in
// its place).
std::array<std::uint8_t, 256> fast_kinds(const CodeTable& t) {
  std::array<std::uint8_t, 256> kinds{};
  kinds.fill(kind_call);
#define IPS_FAST_KIND(number, routine, name, kernel_name, effect, operand, path, part) IPS_FAST_KIND_##path(number, routine)
#define IPS_FAST_KIND_plain(number, routine) \
  if (t[number] == prim_##routine) kinds[number] = kind_##routine;
#define IPS_FAST_KIND_hooked IPS_FAST_KIND_plain
#define IPS_FAST_KIND_table(number, routine)
  IPS_CODES(IPS_FAST_KIND)
#undef IPS_FAST_KIND_table
#undef IPS_FAST_KIND_hooked
#undef IPS_FAST_KIND_plain
#undef IPS_FAST_KIND
  return kinds;
}

// Whether the operation of kind k pushes on the return stack (1: one cell,
// 2: the loop entry's one or two), for the floor.
constexpr int rs_pusher_kind(FastKind k) {
  return k == kind_enter || k == kind_to_r ? 1 : k == kind_loop_entry ? 2 : 0;
}

// The operations that every endless loop passes: the branches; a table
// call is tested after it returns. A counted loop's end is not among them:
// its index only grows. Endless recursion meets the floor instead.
constexpr bool loops_through(FastKind k) { return k == kind_bronz || k == kind_jump; }

// The cell at ip after the operation of kind k, which ran with the code
// field cfa and ip at ip_before: enter's ip is cfa + 2, a 1bliteral's
// ip_before + 1 and a 2bliteral's ip_before + 2, whose cells load with the
// offset in the address (rd_past), without the wrap of ip first.
IPS_INLINE Cell next_cell(FastKind k, const Regs& r, std::size_t cfa, std::size_t ip_before) {
  if (k == kind_enter) return rd_past(r, cfa, 2);
  if (k == kind_literal1) return rd_past(r, ip_before, 1);
  if (k == kind_literal2) return rd_past(r, ip_before, 2);
  return rd(r, r.ip);
}

IPS_INLINE Regs load_regs(const Machine& m) {
  return {m.image.bytes, m.interp.ip, static_cast<Addr>(m.interp.wp - 2), m.image.ps, m.image.rs};
}
IPS_INLINE void store_regs(Machine& m, const Regs& r) {
  m.interp.ip = r.ip, m.interp.wp = wp(r);
  m.image.ps = r.ps, m.image.rs = r.rs;
}

// What a bounded run may still do: steps, and executes. A run of n steps
// may run n + 32768 executes: an execute only pops, so a chain of more than
// 32768 has come back to the same stack pointer over an unchanged Image and
// runs for ever, and any chain that ends fits; beyond that chains cannot
// stretch a bounded run. An item that ran out is decremented past zero.
struct Budget {
  std::uint64_t steps, executes;
};
constexpr std::uint64_t longest_chain = 32768;
constexpr std::uint64_t spent = ~std::uint64_t{0};

// NOBIOS mode: count_tick_hook's countdown, kept in a register between
// table calls.
struct CountHook {
  static constexpr bool sees_image = false;
  Image& im;
  TickTimer& timer;
  static CountHook of(Machine& m) { return {m.image, m.timer}; }
  std::uint16_t countdown = 0;
  bool ticked = false;
  IPS_INLINE void access() {
    if (count_access(countdown)) [[unlikely]]
      ticked = true;
  }
  IPS_INLINE void access2() {
    if (countdown > 2) [[likely]]
      countdown = static_cast<std::uint16_t>(countdown - 2);
    else
      access(), access();
  }
  IPS_INLINE static bool shows(Addr a) { return a < screen_size; }
  IPS_INLINE void show(Addr a, std::uint8_t b) { im.screen_write_hook(im.screen_ctx, a, b); }
  IPS_INLINE void begin() { ticked = false; }
  IPS_INLINE bool fired() const { return ticked; }
  IPS_INLINE void load() { countdown = timer.access_countdown; }
  IPS_INLINE void store() {
    timer.access_countdown = countdown;
    if (ticked) *timer.tick_pending = true;
    ticked = false;
  }
};

// The test of the count of raised interrupts, as one instruction and its
// branch on x86-64, where the compiler would load the count into a register
// and test that; the asm is volatile, so it is made at every test. (The
// same for the BIOS timer's posted flag was measured: the loop and the
// calls ran more instructions, the registers fell differently.)
#if defined(__GNUC__) && defined(__x86_64__)
IPS_INLINE bool any_raised(const std::atomic<unsigned>& raised) {
  bool set;
  asm volatile("cmpl $0, %1" : "=@ccnz"(set) : "m"(raised));
  return set;
}
#else
IPS_INLINE bool any_raised(const std::atomic<unsigned>& raised) { return raised.load(std::memory_order_relaxed) != 0; }
#endif

// BIOS mode: wait_tick_hook does nothing until the event wait has posted
// its flag; then it is called to set tick_pending and start the next wait.
// The flag is tested once for the two bytes of a cell: once the hook has
// run, the next interval is 18 ms away. It is reached through the Machine,
// whose address the loop holds in a register anyway, so each test is one
// load of the byte at a fixed distance from it (the event wait's thread sets
// the byte, so it is loaded every time); a reference to the timer of its own
// would be one more register, which the loop has not got spare.
struct WaitHook {
  static constexpr bool sees_image = false;
  Machine& m;
  static WaitHook of(Machine& m) { return {m}; }
  bool called = false;
  IPS_INLINE void access() {
    if (wait_is_posted(m.timer)) [[unlikely]] {
      m.image.access_hook(m.image.access_ctx);
      called = true;
    }
  }
  IPS_INLINE void access2() { access(); }
  IPS_INLINE static bool shows(Addr a) { return a < screen_size; }
  IPS_INLINE void show(Addr a, std::uint8_t b) { m.image.screen_write_hook(m.image.screen_ctx, a, b); }
  IPS_INLINE void begin() { called = false; }
  IPS_INLINE bool fired() const { return called; }
  IPS_INLINE void load() {}
  IPS_INLINE void store() { called = false; }
};

// Any other hook: called on every access; tick_pending tested after each
// operation that called it.
struct AnyHook : ImageHook {
  bool* tick_pending;
  static AnyHook of(Machine& m) { return {{m.image}, &m.interp.tick_pending}; }
  IPS_INLINE void begin() {}
  IPS_INLINE bool fired() const { return *tick_pending; }
  IPS_INLINE void load() {}
  IPS_INLINE void store() {}
};

}  // namespace

// Dispatch: with GCC and Clang each operation ends in its own indirect jump
// through a table of label addresses (threaded dispatch: one branch site per
// operation, which predicts far better than one shared jump); the switch
// build jumps through one switch instead. The build option IPS_DISPATCH
// chooses, so the two can be measured against each other.
#ifndef IPS_THREADED
#if defined(__GNUC__)
#define IPS_THREADED 1
#else
#define IPS_THREADED 0
#endif
#endif
#if IPS_THREADED
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#endif

// Runs steps until stop_requested or, when it counts steps and executes,
// until either runs out, and takes what it ran from the budget.
template <bool counts_steps, bool counts_executes, bool guesses, class Hook>
static void run_fast(Machine& m, Budget& budget) {
  Interp& in = m.interp;
  Hook h = Hook::of(m);  // made here, so that the compiler sees the Machine it reaches is m
  Budget left = budget;
  const std::array<std::uint8_t, 256> kinds = fast_kinds(in.code_table);
  Regs r = load_regs(m);
  loop_rs_limit = in.rs_bound + 2;
  h.load();
#if IPS_THREADED
  static const void* const kind_labels[] = {
      &&call,
      &&do_execute,
#define IPS_LABEL(routine) &&do_##routine,
      PLAIN_OPS(IPS_LABEL) HOOKED_OPS(IPS_LABEL)
#undef IPS_LABEL
  };
  const void* labels[256];
  for (int c = 0; c < 256; ++c) labels[c] = kind_labels[kinds[c]];
#define IPS_DISPATCH goto* labels[r.mem[r.cfa]]
// An empty statement of its own before each jump that follows a guess, so
// that GCC does not merge those jumps into one shared jump.
#define IPS_OWN_JUMP asm volatile("")
// Where a pair runs as one, ip and ps are kept in the registers they live
// in: the compiler would otherwise keep their values from before the first
// part for the pair and copy the new ones where the pair does not follow.
#define IPS_KEEP_REGISTERS asm("" : "+r"(r.ps), "+r"(r.ip))
#else
#define IPS_KEEP_REGISTERS
#define IPS_OWN_JUMP
#define IPS_DISPATCH goto dispatch
#endif
#define IPS_IS(routine) (guesses && r.mem[r.cfa] == number_of(kind_##routine))
// Between two steps: the interrupt key, raised from any thread, tested
// after the operations that every endless loop passes (loops_through) and,
// as the machine's own flag, after every table call; the monitor key only
// after the former.
#define IPS_INTERRUPTED any_raised(interrupts_raised)
#define IPS_NEXT                                   \
  if (counts_steps && left.steps-- == 0) goto out; \
  r.cfa = rd(r, r.ip);                             \
  r.ip = add(r.ip, 2);                             \
  IPS_DISPATCH
// The same, with a test for the likely next operation first (its own
// branch, which the processor predicts far better than the shared jump).
// The guessed operation is reached by this jump, never fallen into: marked
// unlikely, the jump is never laid out as the way on, where the padding
// before the operation's label would run as no-operations. Where the
// operation that ran (`tried`) and its likely follower are a pair run as
// one, the pair's own test has been made instead.
#define IPS_TRY(likely)                                    \
  case kind_##likely:                                      \
    if constexpr (!fused_with(tried, kind_##likely))       \
      if (IPS_IS(likely)) [[unlikely]] goto do_##likely;   \
    break;
#define IPS_GUESS(kind, tried_pairs)             \
  {                                              \
    constexpr FastKind tried = tried_pairs;      \
    switch (likely_after(kind)) {                \
      IPS_LIKELY_TARGETS(IPS_TRY)                \
      default: break;                            \
    }                                            \
  }
// The step to the next operation, after an operation of that kind ran;
// `next` is the cell at ip as the operation knows it (next_cell).
#define IPS_STEP(kind, next)                                     \
  if (counts_steps && left.steps-- == 0) goto out;               \
  if constexpr (loops_through(kind))                             \
    if (IPS_INTERRUPTED) [[unlikely]]                            \
      goto interrupted;                                          \
  r.cfa = next;                                                  \
  r.ip = add(r.ip, 2);
// A pair run as one (IPS_PAIRS): when the next operation is the pair's
// second, it runs here, in the first one's code, on the top cell as the
// first wrote it (not loaded back). Every write and hook call of both parts
// is made as the two steps make them; a tick the first part completed was
// served before its step, and a bounded run counts both steps.
#define IPS_FUSE_ONE(first, second)                       \
  if constexpr (kind == kind_##first)                     \
    if (IPS_IS(second)) {                                 \
      const Cell on_top = top(r);                         \
      IPS_KEEP_REGISTERS;                                 \
      op_##second##_on(r, on_top);                        \
      IPS_STEP(kind_##second, rd(r, r.ip))                \
      IPS_GUESS(kind_##second, kind_call)                 \
      IPS_OWN_JUMP;                                       \
      IPS_DISPATCH;                                       \
    }
#define IPS_NEXT_AFTER_AT(kind_ran, next)              \
  IPS_STEP(kind_ran, next)                             \
  {                                                    \
    constexpr FastKind kind = kind_ran;                \
    IPS_PAIRS(IPS_FUSE_ONE)                            \
    IPS_GUESS(kind, kind)                              \
  }                                                    \
  IPS_OWN_JUMP;                                        \
  IPS_DISPATCH
#define IPS_NEXT_AFTER(kind) IPS_NEXT_AFTER_AT(kind, rd(r, r.ip))

  if (in.interrupt.load(std::memory_order_relaxed)) [[unlikely]]
    goto interrupted;
  IPS_NEXT;

#if !IPS_THREADED
dispatch:
  switch (kinds[r.mem[r.cfa]]) {
    case kind_call: goto call;
    case kind_execute: goto do_execute;
#define IPS_CASE(routine) \
  case kind_##routine: goto do_##routine;
    PLAIN_OPS(IPS_CASE) HOOKED_OPS(IPS_CASE)
#undef IPS_CASE
  }
#endif

// A push on the return stack below its floor is not made; the abort
// vector runs instead.
#define IPS_PLAIN(routine)                                                                 \
  do_##routine:                                                                            \
  if constexpr (constexpr int pusher = rs_pusher_kind(kind_##routine); pusher != 0)        \
    if (rs_passes(r, loop_rs_limit - 2, rs_bytes_pushed(pusher, r))) [[unlikely]]          \
      goto below_floor;                                                                    \
  {                                                                                        \
    [[maybe_unused]] const std::size_t cfa = r.cfa, ip = r.ip;                             \
    op_##routine(r);                                                                       \
    IPS_NEXT_AFTER_AT(kind_##routine, next_cell(kind_##routine, r, cfa, ip));              \
  }
  PLAIN_OPS(IPS_PLAIN)
#undef IPS_PLAIN

#define IPS_HOOKED(routine)                                                   \
  do_##routine : {                                                            \
    [[maybe_unused]] const std::size_t ip = r.ip;                             \
    h.begin();                                                                \
    op_##routine(r, h);                                                       \
    if (h.fired()) goto serve;                                                \
    IPS_NEXT_AFTER_AT(kind_##routine, next_cell(kind_##routine, r, 0, ip));   \
  }
  HOOKED_OPS(IPS_HOOKED)
#undef IPS_HOOKED

// execute (code 45): the popped word runs in this same step, ip unchanged;
// an execute of execute just dispatches again.
do_execute:
  if (counts_executes && left.executes-- == 0) goto out;
  r.cfa = pop(r);
  IPS_GUESS(kind_execute, kind_call)
  IPS_DISPATCH;

call:
  store_regs(m, r);
  in.cw = rd(r, static_cast<Addr>(r.cfa));
  h.store();
  in.code_table[r.mem[r.cfa]](m);  // only the code field's low byte selects
  if (in.tick_pending) run_tick_services(m);
  goto resume;

serve:
  store_regs(m, r);
  h.store();
  if (in.tick_pending) run_tick_services(m);
  goto resume;

interrupted:
  store_regs(m, r);
  h.store();
  // The monitor key: the run goes to the stepping path at this boundary.
  if (in.monitor_asked.load(std::memory_order_relaxed)) {
    budget = left;
    return;
  }
  // Another machine's interrupt, not yet taken, leaves this one's unset:
  // its loop goes on with the next step.
  if (in.interrupt.load(std::memory_order_relaxed)) take_interrupt(m);
  if (in.tick_pending) run_tick_services(m);
  goto resume;

below_floor:
  store_regs(m, r);
  h.store();
  take_abort_vector(m, abort_rs_overflow);
  if (in.tick_pending) run_tick_services(m);

resume:
  r = load_regs(m);
  loop_rs_limit = in.rs_bound + 2;
  h.load();
  if (in.stop_requested || (loop_returns_when_asked && in.return_requested)) {
    budget = left;
    return;
  }
  if (in.interrupt.load(std::memory_order_relaxed)) [[unlikely]]
    goto interrupted;
  IPS_NEXT;
#undef IPS_NEXT_AFTER
#undef IPS_GUESS
#undef IPS_STEP
#undef IPS_FUSE_ONE
#undef IPS_KEEP_REGISTERS
#undef IPS_TRY
#undef IPS_NEXT
#undef IPS_INTERRUPTED
#undef IPS_IS
#undef IPS_OWN_JUMP
#undef IPS_DISPATCH

out:
  store_regs(m, r);
  h.store();
  budget = left;
}

#if IPS_THREADED
#pragma GCC diagnostic pop
#endif

// Chooses the loop for the installed access hook.
template <bool counts_steps, bool counts_executes, bool guesses>
static void run_loop_for_hook(Machine& m, Budget& budget) {
  Image& im = m.image;
  TickTimer& t = m.timer;
  if (im.access_hook == t.hook && im.access_ctx == &t) {
    if (t.use_bios_wait) return run_fast<counts_steps, counts_executes, guesses, WaitHook>(m, budget);
    return run_fast<counts_steps, counts_executes, guesses, CountHook>(m, budget);
  }
  run_fast<counts_steps, counts_executes, guesses, AnyHook>(m, budget);
}

// And for the code table: with the guesses only while they hold.
template <bool counts_steps, bool counts_executes>
static void run_loop_with_hook(Machine& m, Budget& budget) {
  if (binds_likely(m.interp.code_table)) return run_loop_for_hook<counts_steps, counts_executes, true>(m, budget);
  run_loop_for_hook<counts_steps, counts_executes, false>(m, budget);
}

// The plain loop tests both flags after every step, so a tick already
// pending when the loop starts is serviced after its first step, whatever
// that step is, and a stop already requested ends the loop there.
template <bool bounded>
static std::uint64_t run_loop(Machine& m, std::uint64_t max_steps) {
  Interp& in = m.interp;
  if (bounded && max_steps == 0) return 0;
  Budget budget{max_steps, max_steps + longest_chain};
  if (in.tick_pending || in.stop_requested) {
    Budget one{1, budget.executes};
    run_loop_with_hook<true, bounded>(m, one);
    if (bounded && one.executes == spent) return 1;
    if (in.tick_pending) run_tick_services(m);
    if (in.stop_requested) return 1;
    budget = {max_steps - 1, one.executes};
  }
  run_loop_with_hook<bounded, bounded>(m, budget);
  if (!bounded) return 0;
  return budget.steps == spent ? max_steps : max_steps - budget.steps;
}

// The fast loop knows nothing of a debugger: while one watches, it runs
// the machine on its own stepping path, and the fast loop not at all.
// The monitor key ends the fast loop at a step boundary; the stepping path
// then opens the monitor.
void run_interpreter(Machine& m) {
  Interp& in = m.interp;
  for (;;) {
    if (in.stepping_path && in.stepping_path(m)) return;
    run_loop<false>(m, 0);
    if (in.stop_requested || !in.monitor_asked.load(std::memory_order_relaxed)) return;
    if (!in.stepping_path) take_monitor(in);  // no monitor to open
  }
}

std::uint64_t run_steps(Machine& m, std::uint64_t max_steps) { return run_loop<true>(m, max_steps); }
