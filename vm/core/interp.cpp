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
#include "vm/backends/dos_file.h"

using namespace ops;

void no_tick_service(Machine&) {}

void dispatch(Machine& m, Cell cw) { m.interp.code_table[cw & 0xFF](m); }

void fill_code_table(CodeTable& t, void (*bind)(CodeTable&)) {
  t.fill(prim_nop);
  if (bind) bind(t);
}

static void load_kernel(Machine& m) {
  const Settings& s = m.settings;
  if (s.config_missing) runtime_error(m, 103, "QUILLON.CFG could not be opened, so no kernel file is configured");
  if (s.kernel_path.empty()) runtime_error(m, 2, "QUILLON.CFG names no kernel file for the chosen kernel");
  DosHandle h = no_dos_handle;
  if (int err = dos_open_read(s.kernel_path, h))
    runtime_error(m, err, "cannot open the kernel file " + s.kernel_path);
  std::uint8_t buf[4096];
  Addr counter = 0;
  for (;;) {
    std::uint32_t got = 0;
    if (dos_read(h, buf, sizeof buf, got) != 0) {
      dos_close(h);
      runtime_error(m, 100, "read error in the kernel file " + s.kernel_path);
    }
    if (got == 0) break;
    for (std::uint32_t i = 0; i < got; ++i) image_write_byte(m.image, counter++, buf[i]);
  }
  dos_close(h);
}

void load_kernel_and_bind(Machine& m, void (*bind)(CodeTable&)) {
  load_kernel(m);
  fill_code_table(m.interp.code_table, bind);
  m.interp.ip = BOOT_ADDR;
  m.feed.feed_open = false;
  m.keyboard.cursor_pos = INPUT_AREA;
  if (m.settings.set_clock) set_clock_from_dos(m);
  m.interp.stop_requested = false;
  m.keyboard.insert_mode = 1;
}

void run_tick_services(Machine& m) {
  Interp& in = m.interp;
  for (TickService service : in.tick_services) service(m);
  in.tick_pending = false;
  ++m.ticks;
  if (m.options.max_ticks != 0 && m.ticks >= m.options.max_ticks) in.stop_requested = true;
}

void interpreter_step(Machine& m) {
  Interp& in = m.interp;
  in.wp = image_read_word(m.image, in.ip);
  in.ip = static_cast<Addr>(in.ip + 2);
  in.cw = image_read_word(m.image, in.wp);
  in.wp = static_cast<Addr>(in.wp + 2);
  in.code_table[in.cw & 0xFF](m);
  if (in.tick_pending) run_tick_services(m);
}

// The loop proper. ip, wp and the stack pointers live in a local Regs; the
// codes whose table entry is one of the hook-free operations run inline on
// it, every other code is called through the table with the registers
// written back first. Only table calls and the access hook can set
// tick_pending or stop_requested, so the flags are tested after those alone.
namespace {

enum FastKind : std::uint8_t {
  kind_call,
#define IPS_KIND(routine) kind_##routine,
  FAST_OPS(IPS_KIND)
#undef IPS_KIND
};

// The rows of the code list whose path is fast run inline, each while the
// code table still holds its own primitive (tests bind others in its place).
std::array<std::uint8_t, 256> fast_kinds(const CodeTable& t) {
  std::array<std::uint8_t, 256> kinds{};
  kinds.fill(kind_call);
#define IPS_FAST_KIND(number, routine, name, effect, operand, path, part) IPS_FAST_KIND_##path(number, routine)
#define IPS_FAST_KIND_fast(number, routine) \
  if (t[number] == prim_##routine) kinds[number] = kind_##routine;
#define IPS_FAST_KIND_table(number, routine)
  IPS_CODES(IPS_FAST_KIND)
#undef IPS_FAST_KIND_table
#undef IPS_FAST_KIND_fast
#undef IPS_FAST_KIND
  return kinds;
}

}  // namespace

// Dispatch: with GCC and Clang each operation ends in its own indirect jump
// through a table of label addresses (threaded dispatch, one branch site per
// operation, which predicts far better than one shared switch); elsewhere a
// plain switch does the same job.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#define IPS_THREADED 1
#endif

// Bounded runs (tests, fuzzing) count steps; the unbounded run compiles the
// count away.
template <bool bounded>
static std::uint64_t run_loop(Machine& m, std::uint64_t max_steps) {
  Interp& in = m.interp;
  if (in.stop_requested) {  // the stop test follows the step: one step runs
    if (bounded && max_steps == 0) return 0;
    interpreter_step(m);
    return 1;
  }
  std::uint64_t steps = 0;
  const std::array<std::uint8_t, 256> kinds = fast_kinds(in.code_table);
  Regs r{m.image.bytes, in.ip, in.wp, m.image.ps, m.image.rs};
  std::uint8_t code;  // only the code field's low byte selects; the call path reads it whole
#if IPS_THREADED
  static const void* const kind_labels[] = {
      &&call,
#define IPS_LABEL(routine) &&do_##routine,
      FAST_OPS(IPS_LABEL)
#undef IPS_LABEL
  };
  const void* labels[256];
  for (int c = 0; c < 256; ++c) labels[c] = kind_labels[kinds[c]];
#define IPS_NEXT                   \
  if (bounded && steps++ == max_steps) goto out; \
  r.wp = rd(r, r.ip);              \
  r.ip = add(r.ip, 2);             \
  code = r.mem[r.wp];              \
  r.wp = add(r.wp, 2);             \
  goto* labels[code]
  IPS_NEXT;
#define IPS_CASE(routine) \
  do_##routine:           \
  op_##routine(r);        \
  IPS_NEXT;
  FAST_OPS(IPS_CASE)
#undef IPS_CASE
#else
  for (;;) {
    if (bounded && steps++ == max_steps) goto out;
    r.wp = rd(r, r.ip);
    r.ip = add(r.ip, 2);
    code = r.mem[r.wp];
    r.wp = add(r.wp, 2);
    switch (kinds[code]) {
#define IPS_CASE(routine) \
  case kind_##routine:    \
    op_##routine(r);      \
    continue;
      FAST_OPS(IPS_CASE)
#undef IPS_CASE
      default:
        goto call;
    }
#endif
  call:
    in.ip = r.ip, in.wp = r.wp, in.cw = rd(r, static_cast<Addr>(r.wp - 2)), m.image.ps = r.ps, m.image.rs = r.rs;
    in.code_table[code](m);
    if (in.tick_pending) run_tick_services(m);
    r = Regs{m.image.bytes, in.ip, in.wp, m.image.ps, m.image.rs};
    if (in.stop_requested) return bounded ? steps : 0;
#if IPS_THREADED
    IPS_NEXT;
#undef IPS_NEXT
#else
  }
#endif
out:
  in.ip = r.ip, in.wp = r.wp, m.image.ps = r.ps, m.image.rs = r.rs;
  return max_steps;
}

void run_interpreter(Machine& m) { run_loop<false>(m, 0); }

std::uint64_t run_steps(Machine& m, std::uint64_t max_steps) { return run_loop<true>(m, max_steps); }

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

