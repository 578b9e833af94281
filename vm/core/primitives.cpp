// Threading, stack, arithmetic, logic, comparison and memory primitives.
// Results that replace the top cell in place are read with image_read_word
// and written back with image_write_word, so they call the access hook twice;
// pushes and pops call it never.
#include "vm/core/primitives.h"

#include "vm/core/ops.h"
#include "vm/machine.h"

namespace {

Regs load_regs(const Machine& m) {
  return {m.image.bytes, m.interp.ip, static_cast<Addr>(m.interp.wp - 2), m.image.ps, m.image.rs};
}

void store_regs(Machine& m, const Regs& r) {
  m.interp.ip = r.ip;
  m.interp.wp = ops::wp(r);
  m.image.ps = r.ps;
  m.image.rs = r.rs;
}

}  // namespace

// A push that would take the return stack below its floor is not made: the
// abort vector runs instead.
#define IPS_PLAIN_PRIMITIVE(routine)                                                          \
  void prim_##routine(Machine& m) {                                                           \
    Regs r = load_regs(m);                                                                    \
    if constexpr (constexpr int pusher = ops::rs_pusher(#routine); pusher != 0)               \
      if (ops::rs_passes(r, rs_floor_bound(m.interp), ops::rs_bytes_pushed(pusher, r))) \
        return take_abort_vector(m, abort_rs_overflow);                                       \
    ops::op_##routine(r);                                                                     \
    store_regs(m, r);                                                                         \
  }
PLAIN_OPS(IPS_PLAIN_PRIMITIVE)
#undef IPS_PLAIN_PRIMITIVE

#define IPS_HOOKED_PRIMITIVE(routine) \
  void prim_##routine(Machine& m) {   \
    Regs r = load_regs(m);            \
    ops::ImageHook h{m.image};        \
    ops::op_##routine(r, h);          \
    store_regs(m, r);                 \
  }
HOOKED_OPS(IPS_HOOKED_PRIMITIVE)
#undef IPS_HOOKED_PRIMITIVE

// Reading and setting rs (an extension on two free codes) let a kernel keep
// its return stack where it likes and check its depth between words.
void prim_get_rs(Machine& m) { ps_push(m.image, m.image.rs); }
void prim_set_rs(Machine& m) { m.image.rs = ps_pop(m.image); }

// The abort vector and the return-stack floor (extensions on two free
// codes): an interrupt or a runaway recursion runs a word of the kernel's
// instead of ending the session or overwriting what lies below the stack.
void prim_abort_vector(Machine& m) {
  Interp& in = m.interp;
  in.abort_reason = ps_pop(m.image);
  in.abort_word = ps_pop(m.image);
  note_rs_bound(in);
}
void prim_rs_floor(Machine& m) {
  m.interp.rs_floor = ps_pop(m.image);
  note_rs_bound(m.interp);
}

// An execute that executes execute is a loop here, not a nested call: a
// kernel whose stack is full of such words would otherwise overflow the
// host's own stack.
void prim_execute(Machine& m) {
  Interp& in = m.interp;
  Primitive p;
  do {
    in.wp = ps_pop(m.image);
    in.cw = image_read_word(m.image, in.wp);
    in.wp = static_cast<Addr>(in.wp + 2);
    p = in.code_table[in.cw & 0xFF];
  } while (p == prim_execute);
  p(m);
}
