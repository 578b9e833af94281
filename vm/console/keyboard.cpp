#include "vm/console/keyboard.h"

#include "vm/console/console_codes.h"
#include "vm/machine.h"

bool key_available(Machine& m) {
  PcKey k;
  return key_buffer_peek(m.keyboard.buffer, k);
}

std::uint8_t read_key(Machine& m) {
  Keyboard& kb = m.keyboard;
  if (kb.scan_pending) {
    kb.scan_pending = false;
    return kb.pending_scan;
  }
  PcKey k;
  if (!key_buffer_take(kb.buffer, k)) return 0;
  if (k.ch == 0x00 || k.ch == 0xE0) {
    kb.scan_pending = true;
    kb.pending_scan = k.scan;
    return 0;
  }
  return k.ch;
}

void input_ready_test(Machine& m) {
  Image& im = m.image;
  if (image_read_byte(im, INPUT_READY) != 0) return;
  Cell end = image_read_word(im, INPUT_END);
  if (end < m.keyboard.cursor_pos || end < m.keyboard.feed_pos) image_write_byte(im, INPUT_READY, 1);
}

static Addr screen_addr(int a) { return static_cast<Addr>(a & 0x3FF); }

// Moves the bytes after `from` one place down to 0x3FF, which becomes a blank.
static void shift_down(Image& im, Addr from) {
  for (Addr i = from; i < 0x3FF; ++i) image_write_byte(im, i, image_read_byte(im, static_cast<Addr>(i + 1)));
  image_write_byte(im, 0x3FF, 0x20);
}

static void insert_char(Machine& m, std::uint8_t ch) {
  Image& im = m.image;
  Keyboard& kb = m.keyboard;
  if (kb.insert_mode == 1 && kb.cursor_pos >= 0x200 && kb.cursor_pos <= 0x3FE)
    for (Addr i = 0x3FF; i > kb.cursor_pos; --i) image_write_byte(im, i, image_read_byte(im, static_cast<Addr>(i - 1)));
  image_write_byte(im, kb.cursor_pos, ch);
  kb.cursor_pos = screen_addr(kb.cursor_pos + 1);
}

// The text just submitted, from the kernel's input start to INPUT_END
// without its trailing blanks, joins the recalled lines. The host reads it
// directly: it is no access of the machine's.
static void record_line(Machine& m, Cell end) {
  LineRecall& r = m.keyboard.recall;
  const Addr start = m.keyboard.input_start;
  r.position = r.lines.size();
  if (end < start || end >= screen_size) return;
  std::string text(reinterpret_cast<const char*>(m.image.bytes + start), end - start + 1u);
  text.erase(text.find_last_not_of(' ') + 1);
  if (text.empty()) return;
  if (r.lines.size() == recall_limit) r.lines.erase(r.lines.begin());
  r.lines.push_back(std::move(text));
  r.position = r.lines.size();
}

// Empties the kernel's input and types the text into it, with the cursor after it.
static void replace_input(Machine& m, const std::string& text) {
  for (Addr a = m.keyboard.input_start; a < screen_size; ++a) image_write_byte(m.image, a, 0x20);
  m.keyboard.cursor_pos = m.keyboard.input_start;
  for (char c : text) insert_char(m, static_cast<std::uint8_t>(c));
}

static void recall_key(Machine& m, std::uint8_t sc) {
  LineRecall& r = m.keyboard.recall;
  if (sc == scan_page_up && r.position > 0) {
    replace_input(m, r.lines[--r.position]);
  } else if (sc == scan_page_down && r.position < r.lines.size()) {
    ++r.position;
    replace_input(m, r.position < r.lines.size() ? r.lines[r.position] : std::string());
  } else if (sc == scan_ctrl_end) {
    r.position = r.lines.size();
    replace_input(m, {});
  }
}

static void type_char(Machine& m, std::uint8_t ch) {
  Image& im = m.image;
  Keyboard& kb = m.keyboard;
  switch (ch) {
    case 0x0D: {
      Cell end = static_cast<Cell>(kb.cursor_pos - 1);
      image_write_word(im, INPUT_END, end);
      readiness_note_submitted(m);
      record_line(m, end);
      break;
    }
    case 0x08:
      kb.cursor_pos = screen_addr(kb.cursor_pos - 1);
      image_write_byte(im, kb.cursor_pos, 0x20);
      if (kb.insert_mode == 1) shift_down(im, kb.cursor_pos);
      break;
    default:
      insert_char(m, ch);
      break;
  }
}

static const KeyMacro* macro_for(const Keyboard& kb, std::uint8_t sc) {
  const KeyMacro* k = kb.macro_list;
  while (k && k->scan_code != sc) k = k->next;
  return k;
}

static bool editing_key(std::uint8_t sc) {
  switch (sc) {
    case scan_home: case scan_up: case scan_left: case scan_right: case scan_end:
    case scan_down: case scan_insert: case scan_delete: case scan_alt_x: return true;
    default: return false;
  }
}

bool key_submits(const Machine& m, PcKey k) {
  if (k.ch == 0x0D) return true;
  if (k.ch != 0x00 && k.ch != 0xE0) return false;
  return !editing_key(k.scan) && macro_for(m.keyboard, k.scan) != nullptr;
}

static void extended_key(Machine& m, std::uint8_t sc) {
  Keyboard& kb = m.keyboard;
  int pos = kb.cursor_pos;
  switch (sc) {
    case scan_home: pos = kb.input_start; break;  // 0x200 on a kernel whose input starts there
    case scan_up: pos -= 64; break;
    case scan_left: pos -= 1; break;
    case scan_right: pos += 1; break;
    case scan_end: pos = 0x3FF; break;
    case scan_down: pos += 64; break;
    case scan_insert: kb.insert_mode = kb.insert_mode == 1 ? 0 : 1; break;
    case scan_delete: shift_down(m.image, kb.cursor_pos); break;
    case scan_alt_x: m.interp.stop_requested = true; break;
    default: {
      const KeyMacro* k = macro_for(kb, sc);
      if (!k) {
        recall_key(m, sc);
        pos = kb.cursor_pos;
        break;
      }
      pos = 0x200;
      for (char c : k->text) image_write_byte(m.image, screen_addr(pos++), static_cast<std::uint8_t>(c));
      image_write_word(m.image, INPUT_END, static_cast<Cell>(pos - 1));
      readiness_note_submitted(m);
      break;
    }
  }
  kb.cursor_pos = screen_addr(pos);
}

void edit_keys(Machine& m) {
  // The host side of the BIOS first: new keystrokes into the typing queue,
  // the screen onto the terminal; then waiting keys into the buffer.
  if (m.front_end_hooks.tick) m.front_end_hooks.tick(m);
  deliver_keys(m);
  Image& im = m.image;
  Keyboard& kb = m.keyboard;
  while (!m.interp.stop_requested) {
    // Keys that the kernel can take now join the buffer as it empties, as
    // keys typed while the editor works would.
    if (!key_available(m)) deliver_keys(m);
    if (!key_available(m)) break;
    // The keys are a running program's, but for the stop key.
    if (program_reads_keys(m) && !host_key_waiting(m)) break;
    image_write_byte(im, kb.cursor_pos, image_read_byte(im, kb.cursor_pos) & 0x7F);
    std::uint8_t ch = read_key(m);
    if (ch != 0)
      type_char(m, ch);
    else
      extended_key(m, read_key(m));
    if (image_read_word(im, INPUT_END) >= kb.cursor_pos)
      image_write_byte(im, kb.cursor_pos, image_read_byte(im, kb.cursor_pos) | 0x80);
  }
  if (m.interp.stop_requested && m.front_end_hooks.stopping) m.front_end_hooks.stopping(m);
}

void release_macros(Machine& m) {
  Keyboard& kb = m.keyboard;
  while (KeyMacro* k = kb.macro_list) {
    kb.macro_list = k->next;
    delete k;
    heap_give(m, key_macro_heap_bytes);
  }
}

void reset_input_start(Keyboard& kb, int fixed) {
  kb.input_start_known = fixed >= 0;
  kb.input_start = kb.input_start_known ? static_cast<Addr>(fixed & 0x3FF) : INPUT_AREA;
}

void prim_set_cursor(Machine& m) {
  Keyboard& kb = m.keyboard;
  kb.cursor_pos = screen_addr(ps_pop(m.image));
  kb.feed_pos = kb.cursor_pos;
  if (!kb.input_start_known) {
    kb.input_start = kb.cursor_pos;
    kb.input_start_known = true;
  }
  image_write_byte(m.image, kb.cursor_pos, image_read_byte(m.image, kb.cursor_pos) | 0x80);
}

void prim_define_macro(Machine& m) {
  std::uint8_t sc = static_cast<std::uint8_t>(ps_pop(m.image));
  Text text = pop_text(m.image);
  heap_take(m, key_macro_heap_bytes);
  m.keyboard.macro_list = new KeyMacro{sc, std::move(text), m.keyboard.macro_list};
}

// The pending interval posts within 21 RTC periods; the limit only bounds a
// sleep whose wake-up was lost.
constexpr Nanos idle_sleep_limit = 25'000'000;

// With real time (BIOS mode) nothing can happen before the next tick or a
// serial byte, so the host sleeps until then; counted time (NOBIOS mode)
// only moves by running.
static void sleep_until_tick(Machine& m) {
  if (!m.timer.use_bios_wait || m.interp.tick_pending) return;
  m.event_wait_hooks.sleep(*m.event_wait, idle_sleep_limit);
  // The tick that ended the sleep is taken at once, so that its services
  // (the input-ready test among them) run before the kernel next looks at
  // its input, not a tick later.
  wait_tick_hook(&m.timer);
}

void prim_idle(Machine& m) {
  // The idle hint changes nothing in the machine: the program waits for
  // time to pass or for a byte.
  readiness_note_idle_hint(m);
  sleep_until_tick(m);
}

void prim_line_wait(Machine& m) {
  // The line-wait hint changes nothing in the machine either: the kernel
  // waits for its next line, which makes it ready for typed keys.
  readiness_note_line_wait(m);
  sleep_until_tick(m);
}
