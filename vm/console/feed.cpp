#include "vm/console/feed.h"

#include "vm/console/console_codes.h"
#include "vm/machine.h"

static bool feed_eof(Feed& f) {
  if (f.next < f.length) return false;
  if (f.at_end) return true;
  std::uint32_t got = 0;
  // A read error ends the feed like the end of the file: a file that fails
  // for ever would otherwise be fed as blank rows for ever.
  if (dos_read(f.file, f.buffer, sizeof f.buffer, got) != 0 || got == 0) {
    f.at_end = true;
    return true;
  }
  f.next = 0;
  f.length = got;
  return false;
}

static std::uint8_t feed_byte(Feed& f) { return f.buffer[f.next++]; }

void close_feed(Machine& m) {
  Feed& f = m.feed;
  if (!f.feed_open) return;
  dos_close(f.file);
  f.feed_open = false;
}

void feed_tick(Machine& m) {
  Feed& f = m.feed;
  Image& im = m.image;
  if (!f.feed_open || image_read_byte(im, INPUT_READY) != 0 || image_read_byte(im, FEED_REQUEST) != 1) return;
  if (feed_eof(f)) {
    image_write_byte(im, FEED_REQUEST, 0);
    close_feed(m);
    return;
  }
  for (Addr a = INPUT_AREA; a < screen_size; ++a) image_write_byte(im, a, 0x20);
  Addr& pos = m.keyboard.feed_pos;
  pos = INPUT_AREA;
  for (int rows = 8; rows > 0 && !feed_eof(f); --rows) {
    std::uint8_t row[64];
    std::fill(std::begin(row), std::end(row), 0x20);
    int column = 0;
    while (!feed_eof(f)) {
      std::uint8_t b = feed_byte(f);
      if (b < 0x20) break;
      if (column < 64) row[column++] = b;
    }
    for (int i = 0; i < 64; ++i) image_write_byte(im, static_cast<Addr>(pos + i), row[i]);
    pos = static_cast<Addr>(pos + 64);
  }
  if (feed_eof(f)) {
    image_write_byte(im, FEED_REQUEST, 0);
    close_feed(m);
  }
  image_write_word(im, INPUT_END, static_cast<Cell>(pos - 1));
  readiness_note_submitted(m);
}

void prim_feed_close(Machine& m) { close_feed(m); }

void prim_feed_open(Machine& m) {
  const Text name = pop_text(m.image);
  DosHandle h = no_dos_handle;
  // A longer name fails: its first characters would name another file.
  if (name.size() > feed_name_length || dos_open_file_read(name, h) != 0) {
    ps_push(m.image, 0);
    return;
  }
  // A feed opened while another is open replaces it; the earlier file is
  // closed only once the new one is open, so a failed open changes nothing.
  close_feed(m);
  Feed& f = m.feed;
  f.file = h;
  f.next = f.length = 0;
  f.at_end = false;
  f.feed_open = true;
  ps_push(m.image, 1);
}
