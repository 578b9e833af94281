// The core primitives as inline operations on a register set.
//
// The interpreter loop keeps ip, the code field address and the stack
// pointers in a local Regs (so in machine registers) and runs these
// operations in place; the code table's entries for the same codes run the
// very same operations on a Regs loaded from and stored back to the Machine.
// One definition serves both.
//
// The operations that touch Image bytes take a Hook, which says how an access
// calls the access hook and how a byte written into SCREEN reaches the screen
// hook: ImageHook below calls them through the Image's routine pointers; the
// loop has its own for the two timer modes, where the hook's work is done
// inline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

#include "common/codes.h"
#include "vm/core/image.h"

// Every operation is inlined wherever it is used: a Regs whose address
// escaped into a call would live in memory instead of in registers.
#if defined(__GNUC__)
#define IPS_INLINE [[gnu::always_inline]] inline
#else
#define IPS_INLINE inline
#endif

struct Regs {
  std::uint8_t* mem;
  Addr ip;
  // The code field of the word being executed (wp is cfa + 2), always below
  // 0x10000. Held at the host's word width: the dispatch indexes the Image
  // by the very register it keeps, with no copy of a 16-bit value.
  std::size_t cfa;
  Addr ps, rs;
};

namespace ops {

IPS_INLINE Cell rd(const Regs& r, Addr a) { return cell_load(r.mem, a); }
IPS_INLINE void wr(Regs& r, Addr a, Cell w) { cell_store(r.mem, a, w); }
// The cell `off` bytes (at most a few) past address a, such as the second
// cell of a stack: where the Image's window wraps, the bytes past 0xFFFF are
// its first ones again, so the sum needs no wrap of its own and the load or
// store takes the offset in its address.
IPS_INLINE Cell rd_past(const Regs& r, std::size_t a, unsigned off) {
  if constexpr (image_window_wraps) {
    Cell w;
    std::memcpy(&w, r.mem + a + off, 2);
    return w;
  } else {
    return cell_load(r.mem, static_cast<Addr>(a + off));
  }
}
IPS_INLINE void wr_past(Regs& r, std::size_t a, unsigned off, Cell w) {
  if constexpr (image_window_wraps) {
    std::memcpy(r.mem + a + off, &w, 2);
  } else {
    cell_store(r.mem, static_cast<Addr>(a + off), w);
  }
}
IPS_INLINE Addr add(Addr a, unsigned d) { return static_cast<Addr>(a + d); }
IPS_INLINE Addr wp(const Regs& r) { return add(static_cast<Addr>(r.cfa), 2); }
IPS_INLINE void push(Regs& r, Cell w) { stack_push(r.mem, r.ps, w); }
IPS_INLINE Cell pop(Regs& r) { return stack_pop(r.mem, r.ps); }
IPS_INLINE void rpush(Regs& r, Cell w) { stack_push(r.mem, r.rs, w); }
IPS_INLINE Cell rpop(Regs& r) { return stack_pop(r.mem, r.rs); }
IPS_INLINE Cell flag(bool b) { return b ? 1 : 0; }

// Both hooks called through the Image's pointers, one call per byte, in the
// order of image_read_byte and image_write_byte.
struct ImageHook {
  Image& im;
  // The hook may look at the Image, so a cell's two bytes are written one by one.
  static constexpr bool sees_image = true;
  IPS_INLINE void access() { im.access_hook(im.access_ctx); }
  IPS_INLINE void access2() { access(), access(); }
  IPS_INLINE bool shows(Addr a) const { return a < im.shown_below; }
  IPS_INLINE void show(Addr a, std::uint8_t b) { im.screen_write_hook(im.screen_ctx, a, b); }
};

template <class Hook>
IPS_INLINE std::uint8_t read_byte(Regs& r, Hook& h, Addr a) {
  h.access();
  return r.mem[a];
}

template <class Hook>
IPS_INLINE void write_byte(Regs& r, Hook& h, Addr a, std::uint8_t b) {
  h.access();
  r.mem[a] = b;
  if (h.shows(a)) [[unlikely]]
    h.show(a, b);
}

// image_write_word: low byte, then high byte, each with its hook call; a
// cell whose bytes both lie above SCREEN is stored at once when the hook
// cannot tell the difference.
template <class Hook>
IPS_INLINE void write_cell(Regs& r, Hook& h, Addr a, Cell w) {
  if constexpr (!Hook::sees_image) {
    if (static_cast<Addr>(a - screen_size) < 0xFFFF - screen_size) [[likely]] {
      h.access2();
      wr(r, a, w);
      return;
    }
  }
  write_byte(r, h, a, static_cast<std::uint8_t>(w));
  write_byte(r, h, add(a, 1), static_cast<std::uint8_t>(w >> 8));
}

// Results that replace the top cell in place are written with the hooks.
template <class Hook>
IPS_INLINE void set_top(Regs& r, Hook& h, Cell w) {
  write_cell(r, h, r.ps, w);
}
IPS_INLINE Cell top(const Regs& r) { return rd(r, r.ps); }

// X(routine): the operations the loop runs inline without a hook: the code
// list's rows whose path is plain (common/codes.h), but execute, which the
// loop runs itself.
#define PLAIN_OPS(X)                                                                                           \
  X(nop) X(enter) X(constant) X(variable) X(exit) X(literal2) X(bronz) X(jump) X(drop) X(drop2) X(add) X(sub) \
      X(negate) X(dup) X(dup2) X(swap) X(over) X(rot_down) X(rot_up) X(get_ps) X(set_ps) X(loop_index)        \
          X(to_r) X(from_r) X(bit_mask) X(loop_entry) X(loop_end) X(loop_end_step)

// X(routine): the operations the loop runs inline that call the hooks: the
// rows whose path is hooked.
#define HOOKED_OPS(X)                                                                                            \
  X(fetch) X(fetch_byte) X(store) X(store_byte) X(literal1) X(zero_eq) X(gt_zero) X(lt_zero) X(unsigned_ge)      \
      X(invert) X(and_) X(or_) X(xor_) X(clear_bit) X(set_bit) X(test_bit) X(compare_fields) X(move_bytes) \
          X(exchange_triples)

// A row whose path changes, or an operation added to or taken from a list,
// stops the build until the two agree.
namespace op_lists {
#define IPS_OP_NAME(routine) #routine,
inline constexpr std::string_view plain[] = {PLAIN_OPS(IPS_OP_NAME) "execute"};
inline constexpr std::string_view hooked[] = {HOOKED_OPS(IPS_OP_NAME)};
#undef IPS_OP_NAME
static_assert(inline_ops_match(code_rows, std::size(code_rows), CodePath::plain, plain, std::size(plain)),
              "PLAIN_OPS and the rows of common/codes.h whose path is plain differ");
static_assert(inline_ops_match(code_rows, std::size(code_rows), CodePath::hooked, hooked, std::size(hooked)),
              "HOOKED_OPS and the rows of common/codes.h whose path is hooked differ");
}  // namespace op_lists

IPS_INLINE void op_nop(Regs&) {}
IPS_INLINE void op_enter(Regs& r) {
  rpush(r, r.ip);
  r.ip = wp(r);
}
IPS_INLINE void op_constant(Regs& r) { push(r, rd_past(r, r.cfa, 2)); }
IPS_INLINE void op_variable(Regs& r) { push(r, wp(r)); }
IPS_INLINE void op_exit(Regs& r) { r.ip = rpop(r); }
IPS_INLINE void op_literal2(Regs& r) {
  push(r, rd(r, r.ip));
  r.ip = add(r.ip, 2);
}
// The operations a pair may end with (the loop runs some pairs as one) take
// the top cell as an argument, `_on`: the pair's first part has just
// written it, so it need not be loaded back.
IPS_INLINE void op_bronz_on(Regs& r, Cell f) {
  r.ps = add(r.ps, 2);
  r.ip = (f & 1) ? add(r.ip, 2) : rd(r, r.ip);
}
IPS_INLINE void op_bronz(Regs& r) { op_bronz_on(r, top(r)); }
IPS_INLINE void op_jump(Regs& r) { r.ip = rd(r, r.ip); }
IPS_INLINE void op_drop(Regs& r) { r.ps = add(r.ps, 2); }
IPS_INLINE void op_drop2(Regs& r) { r.ps = add(r.ps, 4); }
IPS_INLINE void op_add_on(Regs& r, Cell t) {
  const Addr p = r.ps;
  wr_past(r, p, 2, static_cast<Cell>(rd_past(r, p, 2) + t));
  r.ps = add(p, 2);
}
IPS_INLINE void op_add(Regs& r) { op_add_on(r, top(r)); }
IPS_INLINE void op_sub(Regs& r) {
  const Addr p = r.ps;
  wr_past(r, p, 2, static_cast<Cell>(rd_past(r, p, 2) - rd(r, p)));
  r.ps = add(p, 2);
}
IPS_INLINE void op_negate(Regs& r) { wr(r, r.ps, static_cast<Cell>(-rd(r, r.ps))); }
IPS_INLINE void op_dup(Regs& r) { push(r, rd(r, r.ps)); }
IPS_INLINE void op_dup2(Regs& r) {
  Cell b = rd(r, r.ps), a = rd_past(r, r.ps, 2);
  push(r, a);
  push(r, b);
}
IPS_INLINE void op_swap(Regs& r) {
  Cell b = rd(r, r.ps), a = rd_past(r, r.ps, 2);
  wr(r, r.ps, a);
  wr_past(r, r.ps, 2, b);
}
IPS_INLINE void op_over(Regs& r) { push(r, rd_past(r, r.ps, 2)); }
IPS_INLINE void op_rot_down(Regs& r) {  // ( a b c -- c a b )
  Cell c = rd(r, r.ps), b = rd_past(r, r.ps, 2), a = rd_past(r, r.ps, 4);
  wr_past(r, r.ps, 4, c);
  wr_past(r, r.ps, 2, a);
  wr(r, r.ps, b);
}
IPS_INLINE void op_rot_up(Regs& r) {  // ( a b c -- b c a )
  Cell c = rd(r, r.ps), b = rd_past(r, r.ps, 2), a = rd_past(r, r.ps, 4);
  wr_past(r, r.ps, 4, b);
  wr_past(r, r.ps, 2, c);
  wr(r, r.ps, a);
}
IPS_INLINE void op_get_ps(Regs& r) {
  Addr p = r.ps;
  push(r, p);
}
IPS_INLINE void op_set_ps(Regs& r) { r.ps = pop(r); }
IPS_INLINE void op_loop_index(Regs& r) { push(r, rd(r, r.rs)); }
IPS_INLINE void op_to_r(Regs& r) { rpush(r, pop(r)); }
IPS_INLINE void op_from_r(Regs& r) { push(r, rpop(r)); }
IPS_INLINE void op_bit_mask(Regs& r) { wr(r, r.ps, static_cast<Cell>(1u << (rd(r, r.ps) & 31u))); }

// Counted loops keep the limit below and the index on top of the return
// stack; index and limit are unsigned and the body runs for start..limit.
IPS_INLINE void op_loop_entry(Regs& r) {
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
IPS_INLINE void loop_end_by(Regs& r, std::uint32_t step) {
  std::uint32_t next = rd(r, r.rs) + step;  // no wrap: 0xFFFF + 1 is 65536
  if (next <= rd_past(r, r.rs, 2)) [[likely]] {
    wr(r, r.rs, static_cast<Cell>(next));
    r.ip = rd(r, r.ip);
  } else {
    r.rs = add(r.rs, 4);
    r.ip = add(r.ip, 2);
  }
}
// The return-stack floor (code 72): whether a push of `bytes` bytes would
// take rs below `floor` (rs_floor_bound). A loop entry pushes its limit and,
// when the body runs, its start.
IPS_INLINE bool rs_passes(const Regs& r, int floor, int bytes) { return static_cast<int>(r.rs) - bytes < floor; }
IPS_INLINE int loop_entry_rs_bytes(const Regs& r) { return rd_past(r, r.ps, 2) <= rd(r, r.ps) ? 4 : 2; }
// Which operations push on the return stack: enter and >r one cell (1), the
// loop entry one or two (2); the others none (0).
constexpr int rs_pusher(std::string_view routine) {
  return routine == "enter" || routine == "to_r" ? 1 : routine == "loop_entry" ? 2 : 0;
}
IPS_INLINE int rs_bytes_pushed(int pusher, const Regs& r) { return pusher == 1 ? 2 : loop_entry_rs_bytes(r); }

IPS_INLINE void op_loop_end(Regs& r) { loop_end_by(r, 1); }
IPS_INLINE void op_loop_end_step(Regs& r) { loop_end_by(r, pop(r)); }

// The hook-calling operations. Word reads and stack operations call no hook;
// a byte read or written calls it once, a cell written twice.

template <class H>
IPS_INLINE void op_literal1(Regs& r, H& h) {
  push(r, read_byte(r, h, r.ip));
  r.ip = add(r.ip, 1);
}
template <class H>
IPS_INLINE void op_fetch(Regs& r, H& h) {
  set_top(r, h, rd(r, top(r)));
}
template <class H>
IPS_INLINE void op_fetch_byte(Regs& r, H& h) {  // read as a word, the low byte kept
  set_top(r, h, rd(r, top(r)) & 0xFF);
}
template <class H>
IPS_INLINE void op_store(Regs& r, H& h) {
  Addr a = pop(r);
  Cell w = pop(r);
  write_cell(r, h, a, w);
}
template <class H>
IPS_INLINE void op_store_byte(Regs& r, H& h) {
  Addr a = pop(r);
  Cell w = pop(r);
  write_byte(r, h, a, static_cast<std::uint8_t>(w));
}
template <class H>
IPS_INLINE void op_zero_eq(Regs& r, H& h) {
  set_top(r, h, flag(top(r) == 0));
}
template <class H>
IPS_INLINE void op_gt_zero(Regs& r, H& h) {
  set_top(r, h, flag(static_cast<std::int16_t>(top(r)) > 0));
}
template <class H>
IPS_INLINE void op_lt_zero(Regs& r, H& h) {
  set_top(r, h, flag(static_cast<std::int16_t>(top(r)) < 0));
}
template <class H>
IPS_INLINE void op_unsigned_ge(Regs& r, H& h) {
  Cell b = pop(r);
  set_top(r, h, flag(top(r) >= b));
}
template <class H>
IPS_INLINE void op_invert(Regs& r, H& h) {
  set_top(r, h, static_cast<Cell>(~top(r)));
}
template <class H>
IPS_INLINE void op_and_(Regs& r, H& h) {
  Cell b = pop(r);
  set_top(r, h, top(r) & b);
}
template <class H>
IPS_INLINE void op_or_(Regs& r, H& h) {
  Cell b = pop(r);
  set_top(r, h, top(r) | b);
}
template <class H>
IPS_INLINE void op_xor_(Regs& r, H& h) {
  Cell b = pop(r);
  set_top(r, h, top(r) ^ b);
}

IPS_INLINE std::uint8_t byte_mask(Cell n) { return static_cast<std::uint8_t>(1u << (n & 31u)); }

template <class H>
IPS_INLINE void op_clear_bit(Regs& r, H& h) {
  Addr a = pop(r);
  Cell n = pop(r);
  std::uint8_t b = read_byte(r, h, a);
  write_byte(r, h, a, static_cast<std::uint8_t>(b & ~byte_mask(n)));
}
template <class H>
IPS_INLINE void op_set_bit(Regs& r, H& h) {
  Addr a = pop(r);
  Cell n = pop(r);
  std::uint8_t b = read_byte(r, h, a);
  write_byte(r, h, a, static_cast<std::uint8_t>(b | byte_mask(n)));
}
template <class H>
IPS_INLINE void op_test_bit(Regs& r, H& h) {
  Addr a = pop(r);
  Cell n = pop(r);
  push(r, flag(read_byte(r, h, a) & byte_mask(n)));
}

// Two byte fields compared as little-endian numbers: every position is read,
// the field at a1 first; the highest differing position decides.
template <class H>
IPS_INLINE void op_compare_fields(Regs& r, H& h) {
  Cell n = pop(r);
  Addr a2 = pop(r);
  Addr a1 = top(r);
  Cell result = 1;
  int count = (n & 0xFF) ? (n & 0xFF) : 256;
  for (int i = 0; i < count; ++i) {
    std::uint8_t x = read_byte(r, h, add(a1, i));
    std::uint8_t y = read_byte(r, h, add(a2, i));
    if (x > y) result = 2;
    if (x < y) result = 0;
  }
  set_top(r, h, result);
}

// Strictly upward one byte at a time, so an overlapping move repeats bytes.
template <class H>
IPS_INLINE void op_move_bytes(Regs& r, H& h) {
  Cell n = pop(r);
  Addr dst = pop(r);
  Addr src = pop(r);
  int count = (n & 0xFF) ? (n & 0xFF) : 256;
  for (int i = 0; i < count; ++i) {
    std::uint8_t b = read_byte(r, h, src++);
    write_byte(r, h, dst++, b);
  }
}

template <class H>
IPS_INLINE void op_exchange_triples(Regs& r, H& h) {
  for (unsigned k = 0; k <= 4; k += 2) {
    Addr lo = add(r.ps, k), hi = add(r.ps, 6 + k);
    Cell x = rd(r, lo), y = rd(r, hi);
    write_cell(r, h, lo, y);
    write_cell(r, h, hi, x);
  }
}

}  // namespace ops
