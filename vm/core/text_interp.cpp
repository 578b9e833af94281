// Support for a kernel's text interpreter: name scan, name-code step and
// dictionary search.
//
// A dictionary header is six bytes before the word's code field:
//   +0 name length (bits 0-5; bits 6-7 are kernel flags)
//   +1 +2 +3 name code: bits 16-23, 8-15, 0-7 of the name-code state
//   +4 link to the older header, relative to DICT_BASE (0 ends the chain)
#include "vm/core/primitives.h"
#include "vm/machine.h"

void prim_name_code(Machine& m) {
  Image& im = m.image;
  std::uint8_t x = static_cast<std::uint8_t>(ps_pop(im));
  Cell y = ps_pop(im);
  Cell z = ps_pop(im);
  // z holds bits 16-23 in its low byte and bits 8-15 in its high byte; y holds bits 0-7.
  std::uint32_t s = static_cast<std::uint32_t>((z & 0xFF) << 16 | (z & 0xFF00) | (y & 0xFF));
  s = name_code_step(s, x);
  ps_push(im, static_cast<Cell>((s & 0xFF00) | (s >> 16 & 0xFF)));
  ps_push(im, static_cast<Cell>(s & 0xFF));
}

// A chain without a cycle meets every header address at most once, so a
// search that examines more headers than there are addresses is in a cycle.
constexpr std::uint32_t search_bound = 0x10000;

void prim_dict_search(Machine& m) {
  Image& im = m.image;
  Addr k = image_read_word(im, NAME_CODE_PTR);
  std::uint8_t key[4];
  for (int i = 0; i < 4; ++i) key[i] = image_read_byte(im, static_cast<Addr>(k + i));
  Addr b = image_read_word(im, DICT_BASE);
  Addr h = static_cast<Addr>(image_read_word(im, DICT_LATEST) + b);
  for (std::uint32_t examined = 0; examined < search_bound; ++examined) {
    bool same = (image_read_byte(im, h) & 0x3F) == key[0];
    for (int i = 1; same && i < 4; ++i) same = image_read_byte(im, static_cast<Addr>(h + i)) == key[i];
    if (same) {
      ps_push(im, static_cast<Addr>(h + 6));
      return;
    }
    h = static_cast<Addr>(image_read_word(im, static_cast<Addr>(h + 4)) + b);
    if (h == b) break;
  }
  ps_push(im, 0);
}

// Class 1: a blank or any character of a comment, its parentheses included;
// class 2: everything else. Only the byte 0x20 is a blank.
static Cell scan_class(NameScan& scan, std::uint8_t ch) {
  if (ch == ' ') return 1;
  if (scan.in_comment) {
    if (ch == ')') scan.in_comment = false;
    return 1;
  }
  if (ch == '(') {
    scan.in_comment = true;
    return 1;
  }
  return 2;
}

void prim_name_scan(Machine& m) {
  Image& im = m.image;
  Cell previous = ps_pop(im) & 0xFF;
  Addr start = image_read_word(im, SCAN_PTR);
  Addr end = image_read_word(im, INPUT_END);
  // Counted on 32 bits so that an INPUT_END of 0xFFFF still ends the scan.
  for (std::uint32_t i = start; i <= end; ++i) {
    Cell cls = scan_class(m.name_scan, image_read_byte(im, static_cast<Addr>(i)));
    if (cls != previous) {
      image_write_word(im, SCAN_PTR, static_cast<Addr>(i));
      ps_push(im, cls);
      return;
    }
    previous = cls;
  }
  image_write_word(im, SCAN_PTR, static_cast<Addr>(end + 1));
  image_write_word(im, INPUT_EXHAUSTED, 1);
  ps_push(im, 0);
}
