// The primitives that touch no hook, as inline operations on a register set.
//
// The interpreter loop keeps ip, wp and the stack pointers in a local Regs
// (so in machine registers) and runs these operations in place; the code
// table's entries for the same codes run the very same operations on a Regs
// loaded from and stored back to the Machine. One definition serves both.
#pragma once

#include <cstdint>

#include "vm/core/image.h"

struct Regs {
  std::uint8_t* mem;
  Addr ip, wp, ps, rs;
};

namespace ops {

inline Cell rd(const Regs& r, Addr a) { return cell_load(r.mem, a); }
inline void wr(Regs& r, Addr a, Cell w) { cell_store(r.mem, a, w); }
inline Addr add(Addr a, unsigned d) { return static_cast<Addr>(a + d); }
inline void push(Regs& r, Cell w) { stack_push(r.mem, r.ps, w); }
inline Cell pop(Regs& r) { return stack_pop(r.mem, r.ps); }
inline void rpush(Regs& r, Cell w) { stack_push(r.mem, r.rs, w); }
inline Cell rpop(Regs& r) { return stack_pop(r.mem, r.rs); }

// X(routine): the operations the loop can run inline. The code list's rows
// whose path is fast name them (common/codes.h).
#define FAST_OPS(X)                                                                                            \
  X(nop) X(enter) X(constant) X(variable) X(exit) X(literal2) X(bronz) X(jump) X(drop) X(drop2) X(add) X(sub) \
      X(negate) X(dup) X(dup2) X(swap) X(over) X(rot_down) X(rot_up) X(get_ps) X(set_ps) X(loop_index)        \
          X(to_r) X(from_r) X(bit_mask) X(loop_entry) X(loop_end) X(loop_end_step)

inline void op_nop(Regs&) {}
inline void op_enter(Regs& r) {
  rpush(r, r.ip);
  r.ip = r.wp;
}
inline void op_constant(Regs& r) { push(r, rd(r, r.wp)); }
inline void op_variable(Regs& r) { push(r, r.wp); }
inline void op_exit(Regs& r) { r.ip = rpop(r); }
inline void op_literal2(Regs& r) {
  push(r, rd(r, r.ip));
  r.ip = add(r.ip, 2);
}
inline void op_bronz(Regs& r) {
  Cell f = pop(r);
  r.ip = (f & 1) ? add(r.ip, 2) : rd(r, r.ip);
}
inline void op_jump(Regs& r) { r.ip = rd(r, r.ip); }
inline void op_drop(Regs& r) { r.ps = add(r.ps, 2); }
inline void op_drop2(Regs& r) { r.ps = add(r.ps, 4); }
inline void op_add(Regs& r) {
  Cell b = pop(r);
  wr(r, r.ps, static_cast<Cell>(rd(r, r.ps) + b));
}
inline void op_sub(Regs& r) {
  Cell b = pop(r);
  wr(r, r.ps, static_cast<Cell>(rd(r, r.ps) - b));
}
inline void op_negate(Regs& r) { wr(r, r.ps, static_cast<Cell>(-rd(r, r.ps))); }
inline void op_dup(Regs& r) { push(r, rd(r, r.ps)); }
inline void op_dup2(Regs& r) {
  Cell b = rd(r, r.ps), a = rd(r, add(r.ps, 2));
  push(r, a);
  push(r, b);
}
inline void op_swap(Regs& r) {
  Cell b = rd(r, r.ps), a = rd(r, add(r.ps, 2));
  wr(r, r.ps, a);
  wr(r, add(r.ps, 2), b);
}
inline void op_over(Regs& r) { push(r, rd(r, add(r.ps, 2))); }
inline void op_rot_down(Regs& r) {  // ( a b c -- c a b )
  Cell c = rd(r, r.ps), b = rd(r, add(r.ps, 2)), a = rd(r, add(r.ps, 4));
  wr(r, add(r.ps, 4), c);
  wr(r, add(r.ps, 2), a);
  wr(r, r.ps, b);
}
inline void op_rot_up(Regs& r) {  // ( a b c -- b c a )
  Cell c = rd(r, r.ps), b = rd(r, add(r.ps, 2)), a = rd(r, add(r.ps, 4));
  wr(r, add(r.ps, 4), b);
  wr(r, add(r.ps, 2), c);
  wr(r, r.ps, a);
}
inline void op_get_ps(Regs& r) {
  Addr p = r.ps;
  push(r, p);
}
inline void op_set_ps(Regs& r) { r.ps = pop(r); }
inline void op_loop_index(Regs& r) { push(r, rd(r, r.rs)); }
inline void op_to_r(Regs& r) { rpush(r, pop(r)); }
inline void op_from_r(Regs& r) { push(r, rpop(r)); }
inline void op_bit_mask(Regs& r) { wr(r, r.ps, static_cast<Cell>(1u << (rd(r, r.ps) & 31u))); }

// Counted loops keep the limit below and the index on top of the return
// stack; index and limit are unsigned and the body runs for start..limit.
inline void op_loop_entry(Regs& r) {
  r.ip = rd(r, r.ip);  // the entry's inline cell: the loop end's inline cell
  Cell limit = pop(r);
  rpush(r, limit);
  Cell start = pop(r);
  if (start <= limit) {
    rpush(r, start);
    r.ip = rd(r, r.ip);  // the loop end's inline cell: the body
  } else {
    r.rs = add(r.rs, 2);
    r.ip = add(r.ip, 2);
  }
}
inline void loop_end_by(Regs& r, std::uint32_t step) {
  std::uint32_t next = rd(r, r.rs) + step;  // no wrap: 0xFFFF + 1 is 65536
  if (next <= rd(r, add(r.rs, 2))) {
    wr(r, r.rs, static_cast<Cell>(next));
    r.ip = rd(r, r.ip);
  } else {
    r.rs = add(r.rs, 4);
    r.ip = add(r.ip, 2);
  }
}
inline void op_loop_end(Regs& r) { loop_end_by(r, 1); }
inline void op_loop_end_step(Regs& r) { loop_end_by(r, pop(r)); }

}  // namespace ops
