// Threading, stack, arithmetic, logic, comparison and memory primitives.
// Results that replace the top cell in place are read with image_read_word
// and written back with image_write_word, so they call the access hook twice;
// pushes and pops call it never.
#include "vm/core/primitives.h"

#include "vm/core/ops.h"
#include "vm/machine.h"

namespace {

inline Image& im(Machine& m) { return m.image; }
inline Cell top(Machine& m) { return image_read_word(m.image, m.image.ps); }
inline void set_top(Machine& m, Cell w) { image_write_word(m.image, m.image.ps, w); }
inline Cell flag(bool b) { return b ? 1 : 0; }
inline Addr plus(Addr a, int d) { return static_cast<Addr>(a + d); }

Regs load_regs(const Machine& m) { return {m.image.bytes, m.interp.ip, m.interp.wp, m.image.ps, m.image.rs}; }

void store_regs(Machine& m, const Regs& r) {
  m.interp.ip = r.ip;
  m.interp.wp = r.wp;
  m.image.ps = r.ps;
  m.image.rs = r.rs;
}

}  // namespace

#define IPS_FAST_PRIMITIVE(routine)  \
  void prim_##routine(Machine& m) {  \
    Regs r = load_regs(m);           \
    ops::op_##routine(r);            \
    store_regs(m, r);                \
  }
FAST_OPS(IPS_FAST_PRIMITIVE)
#undef IPS_FAST_PRIMITIVE

void prim_fetch(Machine& m) { set_top(m, image_read_word(im(m), top(m))); }
void prim_fetch_byte(Machine& m) { set_top(m, image_read_word(im(m), top(m)) & 0xFF); }
void prim_store(Machine& m) {
  Addr a = ps_pop(im(m));
  Cell w = ps_pop(im(m));
  image_write_word(im(m), a, w);
}
void prim_store_byte(Machine& m) {
  Addr a = ps_pop(im(m));
  Cell w = ps_pop(im(m));
  image_write_byte(im(m), a, static_cast<std::uint8_t>(w));
}

void prim_literal1(Machine& m) {
  ps_push(im(m), image_read_byte(im(m), m.interp.ip));
  m.interp.ip = plus(m.interp.ip, 1);
}

// Reading and setting rs (an extension on two free codes) let a kernel keep
// its return stack where it likes and check its depth between words.
void prim_get_rs(Machine& m) { ps_push(im(m), m.image.rs); }
void prim_set_rs(Machine& m) { m.image.rs = ps_pop(im(m)); }

void prim_exchange_triples(Machine& m) {
  Image& i = im(m);
  for (int k = 0; k <= 4; k += 2) {
    Addr lo = plus(i.ps, k), hi = plus(i.ps, 6 + k);
    Cell x = image_read_word(i, lo), y = image_read_word(i, hi);
    image_write_word(i, lo, y);
    image_write_word(i, hi, x);
  }
}

void prim_invert(Machine& m) { set_top(m, static_cast<Cell>(~top(m))); }
void prim_and_(Machine& m) {
  Cell b = ps_pop(im(m));
  set_top(m, top(m) & b);
}
void prim_or_(Machine& m) {
  Cell b = ps_pop(im(m));
  set_top(m, top(m) | b);
}
void prim_xor_(Machine& m) {
  Cell b = ps_pop(im(m));
  set_top(m, top(m) ^ b);
}
void prim_zero_eq(Machine& m) { set_top(m, flag(top(m) == 0)); }
void prim_gt_zero(Machine& m) { set_top(m, flag(static_cast<std::int16_t>(top(m)) > 0)); }
void prim_lt_zero(Machine& m) { set_top(m, flag(static_cast<std::int16_t>(top(m)) < 0)); }
void prim_unsigned_ge(Machine& m) {
  Cell b = ps_pop(im(m));
  set_top(m, flag(top(m) >= b));
}

static std::uint8_t byte_mask(Cell n) { return static_cast<std::uint8_t>(1u << (n & 31u)); }

void prim_clear_bit(Machine& m) {
  Addr a = ps_pop(im(m));
  Cell n = ps_pop(im(m));
  std::uint8_t b = image_read_byte(im(m), a);
  image_write_byte(im(m), a, static_cast<std::uint8_t>(b & ~byte_mask(n)));
}
void prim_set_bit(Machine& m) {
  Addr a = ps_pop(im(m));
  Cell n = ps_pop(im(m));
  std::uint8_t b = image_read_byte(im(m), a);
  image_write_byte(im(m), a, static_cast<std::uint8_t>(b | byte_mask(n)));
}
void prim_test_bit(Machine& m) {
  Addr a = ps_pop(im(m));
  Cell n = ps_pop(im(m));
  ps_push(im(m), flag(image_read_byte(im(m), a) & byte_mask(n)));
}

void prim_compare_fields(Machine& m) {
  Cell n = ps_pop(im(m));
  Addr a2 = ps_pop(im(m));
  Addr a1 = top(m);
  Cell r = 1;
  int count = (n & 0xFF) ? (n & 0xFF) : 256;
  for (int i = 0; i < count; ++i) {
    std::uint8_t x = image_read_byte(im(m), plus(a1, i));
    std::uint8_t y = image_read_byte(im(m), plus(a2, i));
    if (x > y) r = 2;
    if (x < y) r = 0;
  }
  set_top(m, r);
}

void prim_move_bytes(Machine& m) {
  Cell n = ps_pop(im(m));
  Addr dst = ps_pop(im(m));
  Addr src = ps_pop(im(m));
  int count = (n & 0xFF) ? (n & 0xFF) : 256;
  for (int i = 0; i < count; ++i) {
    std::uint8_t b = image_read_byte(im(m), src++);
    image_write_byte(im(m), dst++, b);
  }
}

// An execute that executes execute is a loop here, not a nested call: a
// kernel whose stack is full of such words would otherwise overflow the
// host's own stack.
void prim_execute(Machine& m) {
  Interp& in = m.interp;
  Primitive p;
  do {
    in.wp = ps_pop(im(m));
    in.cw = image_read_word(im(m), in.wp);
    in.wp = plus(in.wp, 2);
    p = in.code_table[in.cw & 0xFF];
  } while (p == prim_execute);
  p(m);
}
