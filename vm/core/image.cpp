/*
 * Pops the length, then the address, which wraps from 0xFFFF to 0.
 */
#include "vm/core/image.h"

Text pop_text(Image& im) {
  Cell n = ps_pop(im);
  Addr a = ps_pop(im);
  Text t;
  for (; n != 0; --n, ++a) {
    std::uint8_t b = image_read_byte(im, a);
    if (t.size() < text_max) t.push_back(static_cast<char>(b));
  }
  return t;
}
