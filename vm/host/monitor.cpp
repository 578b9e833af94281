#include "vm/host/monitor.h"

#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <utility>

#include "common/codes.h"
#include "common/text.h"
#include "vm/backends/dos_names.h"
#include "vm/core/codes.h"
#include "vm/core/interp.h"
#include "vm/host/front_end.h"
#include "vm/host/host.h"
#include "vm/host/options.h"
#include "vm/machine.h"

namespace {

constexpr int code_enter = 1;
constexpr int code_exit = 4;
constexpr int code_execute = 45;
constexpr std::size_t trace_buffer_size = std::size_t{1} << 16;
// The steps of one run on the stepping path while the monitor holds (the
// page's Worker): a few milliseconds, as the page's runs of the fast loop.
constexpr std::uint64_t held_run_steps = 5000;

// The monitor reads the Image as it stands, without the access hook, so
// that looking changes neither the tick count nor anything else.
std::uint8_t peek(const Machine& m, Addr a) { return m.image.bytes[a]; }
Cell peek_cell(const Machine& m, Addr a) { return cell_load(m.image.bytes, a); }
int code_of(const Machine& m, Addr cfa) { return peek_cell(m, cfa) & 0xFF; }

const CodeRow* row_of(int code) {
  for (const CodeRow& r : code_rows)
    if (r.number == code) return &r;
  return nullptr;
}

std::string hex4(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "#%04X", v & 0xFFFF);
  return b;
}
std::string hex2(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02X", v & 0xFF);
  return b;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "#HHHH" or "#HH" at text[i]: its value, or -1.
long hex_at(const std::string& text, std::size_t i, std::size_t digits) {
  if (i + 1 + digits > text.size() || text[i] != '#') return -1;
  long v = 0;
  for (std::size_t k = 0; k < digits; ++k) {
    const int d = hex_digit(text[i + 1 + k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// ---- The kernel's own names (code 75) ----

// The four bytes of a name's code: its length, then the state's bits 16-23,
// 8-15 and 0-7, from the state the kernel starts each name with.
std::uint32_t name_key(const DebugInfo& d, std::string_view name) {
  std::uint32_t s = static_cast<std::uint32_t>((d.state_z & 0xFF) << 16 | (d.state_z & 0xFF00) | (d.state_y & 0xFF));
  for (char c : name) s = name_code_step(s, static_cast<std::uint8_t>(c));
  const std::uint32_t length = name.size() < 64 ? static_cast<std::uint32_t>(name.size()) : 64;
  return length << 24 | (s & 0xFFFFFF);
}

std::uint32_t header_key(const Machine& m, Addr h) {
  return static_cast<std::uint32_t>((peek(m, h) & 0x3F) << 24 | peek(m, static_cast<Addr>(h + 1)) << 16 |
                                    peek(m, static_cast<Addr>(h + 2)) << 8 | peek(m, static_cast<Addr>(h + 3)));
}

// Every header of the dictionary, the newest first, as the machine's search
// (code 47) follows them; a chain that comes round again ends at the bound.
template <class F>
void each_header(const Machine& m, F f) {
  const Addr base = peek_cell(m, DICT_BASE);
  Addr h = static_cast<Addr>(peek_cell(m, DICT_LATEST) + base);
  for (std::uint32_t n = 0; n < 0x10000 / 6; ++n) {
    f(h);
    h = static_cast<Addr>(peek_cell(m, static_cast<Addr>(h + 4)) + base);
    if (h == base) break;
  }
}

// The word the machine's search would find for the name, by its name code.
bool search_dictionary(const Machine& m, std::string_view name, Addr& cfa) {
  const DebugInfo& d = m.host->monitor.debug;
  if (!d.registered || name.empty()) return false;
  const std::uint32_t key = name_key(d, name);
  bool found = false;
  each_header(m, [&](Addr h) {
    if (!found && header_key(m, h) == key) found = true, cfa = static_cast<Addr>(h + 6);
  });
  return found;
}

std::string image_text(const Machine& m, Addr a, unsigned n) {
  std::string t;
  for (unsigned i = 0; i < n; ++i) t += static_cast<char>(peek(m, static_cast<Addr>(a + i)) & 0x7F);
  return t;
}

// The names the kernel keeps: its name table's, each found by its name
// code, and the session's, before their headers.
void gather_kernel_names(const Machine& m, WordNames& out) {
  const DebugInfo& d = m.host->monitor.debug;
  std::map<std::uint32_t, Addr> by_key;  // the newest header of each name code
  const std::uint32_t session = d.session_cell ? peek_cell(m, d.session_cell) : 0x10000;
  each_header(m, [&](Addr h) {
    by_key.emplace(header_key(m, h), static_cast<Addr>(h + 6));
    const unsigned n = peek(m, h) & 0x3F;
    if (h >= session && n > 0 && h >= n) out.emplace(static_cast<Addr>(h + 6), image_text(m, static_cast<Addr>(h - n), n));
  });
  // A table damaged into a cycle ends at these bounds.
  auto table = [&](Addr table_cell, const std::string& prefix) {
    if (table_cell == 0) return;
    Addr part = peek_cell(m, table_cell);
    for (int parts = 0; part != 0 && parts < 256; ++parts, part = peek_cell(m, part)) {
      std::uint32_t at = part + 2u;
      for (int names = 0; names < 4096 && at < 0x10000; ++names) {
        const unsigned n = peek(m, static_cast<Addr>(at));
        if (n == 0) break;
        const std::string name = prefix + image_text(m, static_cast<Addr>(at + 1), n);
        if (auto it = by_key.find(name_key(d, name)); it != by_key.end()) out.emplace(it->second, name);
        at += 1 + n;
      }
    }
  };
  table(d.name_table_cell, "");
  table(d.dollar_table_cell, "$");
}

// A word the user names: a name the monitor knows (exactly), one the
// kernel's dictionary holds, a known name in any letter case, or an address.
bool find_word(const Machine& m, const std::string& word, Addr& cfa) {
  for (const auto& [at, name] : m.host->monitor.names)
    if (name == word) return cfa = at, true;
  if (search_dictionary(m, word, cfa)) return true;
  const Text up = upper_case(word);
  for (const auto& [at, name] : m.host->monitor.names)
    if (upper_case(name) == up) return cfa = at, true;
  return parse_address(word, cfa);
}

// The names again when the kernel has defined a word or registered its
// record; a --break that waits for its word is set once the word is there.
void refresh_names(Machine& m) {
  Monitor& mon = m.host->monitor;
  const Cell latest = peek_cell(m, DICT_LATEST);
  if (!mon.names_stale && latest == mon.names_latest) return;
  mon.names_stale = false;
  mon.names_latest = latest;
  mon.names = mon.listing_names;
  if (mon.debug.registered) {
    WordNames own;
    gather_kernel_names(m, own);
    for (auto& [cfa, name] : own) mon.names[cfa] = std::move(name);
  }
  std::erase_if(mon.break_pending, [&](const std::string& w) {
    Addr cfa = 0;
    if (!find_word(m, w, cfa)) return false;
    mon.breaks.push_back(cfa);
    return true;
  });
}

std::string kernel_host_path(const Machine& m) {
  if (!m.host->options.kernel_file.empty()) return m.host->options.kernel_file;
  if (m.settings.kernel_path.empty()) return {};
  return dos_resolve_existing(m.settings.kernel_path).value_or(std::string{});
}

// The listing's names, when its dump holds the bytes loaded.
void read_names(Machine& m) {
  Monitor& mon = m.host->monitor;
  mon.names_read = true;
  const std::string kernel = kernel_host_path(m);
  const std::string log = kernel.empty() ? std::string{} : listing_beside(kernel);
  if (log.empty()) {
    mon.names_why = "no .LOG listing beside the kernel image" + (kernel.empty() ? std::string{} : " " + kernel);
    return;
  }
  std::ifstream in(log, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::map<Addr, std::uint8_t> dump;
  WordNames names;
  parse_listing(text.str(), dump, names);
  if (dump.empty()) {
    mon.names_why = "the listing " + log + " holds no hex dump";
    return;
  }
  // The bytes of the kernel file, not of the Image: the start-up has set
  // the clock's fields by now.
  std::ifstream bin(kernel, std::ios::binary);
  const std::string loaded((std::istreambuf_iterator<char>(bin)), std::istreambuf_iterator<char>());
  if (dump.size() != loaded.size()) {
    mon.names_why = "the listing " + log + " is not of the loaded kernel: its dump holds " +
                    std::to_string(dump.size()) + " bytes, the kernel file " + std::to_string(loaded.size());
    return;
  }
  for (const auto& [a, b] : dump)
    if (a >= loaded.size() || static_cast<std::uint8_t>(loaded[a]) != b) {
      mon.names_why = "the listing " + log + " is not of the loaded kernel: its dump differs at " + hex4(a);
      return;
    }
  mon.listing_names = std::move(names);
  mon.names_stale = true;
}

// The words of --break wait for their definition when no name is known for
// them yet; --trace-only's word must be known at the start.
void resolve_words(Machine& m) {
  Monitor& mon = m.host->monitor;
  mon.break_pending.insert(mon.break_pending.end(), mon.break_words.begin(), mon.break_words.end());
  mon.break_words.clear();
  mon.names_stale = true;
  refresh_names(m);
  if (mon.trace_only && !mon.trace_word_given.empty()) {
    if (!find_word(m, mon.trace_word_given, mon.trace_word)) {
      host_warning(m, "monitor: --trace-only " + mon.trace_word_given + ": no such word in the listing (" +
                          (mon.names_why.empty() ? "give its address instead" : mon.names_why) +
                          "), so nothing is traced");
      mon.tracing = false;
    }
    mon.trace_word_given.clear();
  }
}

// The word whose code field is at or below a, nearest to it: of the named
// ones, and, where the kernel has told its names, of every header.
bool word_around(const Machine& m, Addr a, Addr& cfa) {
  const WordNames& names = m.host->monitor.names;
  bool found = false;
  if (auto it = names.upper_bound(a); it != names.begin()) found = true, cfa = std::prev(it)->first;
  if (m.host->monitor.debug.registered)
    each_header(m, [&](Addr h) {
      const Addr c = static_cast<Addr>(h + 6);
      if (c <= a && (!found || c > cfa)) found = true, cfa = c;
    });
  return found;
}

std::string where(const Machine& m, Addr a) {
  Addr cfa = 0;
  if (!word_around(m, a, cfa)) return hex4(a);
  return hex4(a) + " in " + word_name(m, cfa) + (a == cfa ? "" : " +" + std::to_string(a - cfa));
}

// The word that the cell at ip runs: through EXECUTE, the word on the stack.
Addr word_run_at(const Machine& m, Addr ip) {
  Addr cfa = peek_cell(m, ip);
  if (code_of(m, cfa) == code_execute && m.interp.code_table[code_execute] == prim_execute)
    cfa = peek_cell(m, m.image.ps);
  return cfa;
}

// One cell of threaded code at a: its text, and the address after it and
// its operand.
std::string decode_cell(const Machine& m, Addr a, Addr& next) {
  const Addr cfa = peek_cell(m, a);
  std::string text = word_name(m, cfa);
  next = static_cast<Addr>(a + 2);
  const CodeRow* row = row_of(code_of(m, cfa));
  switch (row ? row->operand : CodeOperand::none) {
    case CodeOperand::byte: text += " " + std::to_string(peek(m, next)), next = static_cast<Addr>(next + 1); break;
    case CodeOperand::literal:
      text += " " + std::to_string(peek_cell(m, next)), next = static_cast<Addr>(next + 2);
      break;
    case CodeOperand::branch: text += " -> " + hex4(peek_cell(m, next)), next = static_cast<Addr>(next + 2); break;
    case CodeOperand::none: break;
  }
  return text;
}

// The definition around ip: from the start of the colon definition ip lies
// in (when the listing names it) to a few cells past ip.
std::string definition_around(const Machine& m) {
  const Addr ip = m.interp.ip;
  Addr cfa = 0;
  Addr a = ip;
  std::string out;
  if (word_around(m, ip, cfa) && code_of(m, cfa) == code_enter && ip - cfa < 512) {
    a = static_cast<Addr>(cfa + 2);
    out = "  : " + word_name(m, cfa) + "\n";
  } else {
    out = "  from ip:\n";
  }
  struct Item {
    Addr at;
    std::string text;
  };
  std::vector<Item> items;
  std::size_t at_ip = 0;
  int after = 0;
  for (int n = 0; n < 256 && after < 6; ++n) {
    Addr next = a;
    if (a == ip) at_ip = items.size();
    items.push_back({a, decode_cell(m, a, next)});
    if (a >= ip) ++after;
    if (a >= ip && code_of(m, peek_cell(m, a)) == code_exit) break;
    a = next;
  }
  // ip in no known definition, or in data between them: from ip on.
  if (items.empty() || items[at_ip].at != ip) {
    items.clear();
    out = "  from ip:\n";
    a = ip;
    for (int n = 0; n < 6; ++n) {
      Addr next = a;
      items.push_back({a, decode_cell(m, a, next)});
      if (code_of(m, peek_cell(m, a)) == code_exit) break;
      a = next;
    }
    at_ip = 0;
  }
  const std::size_t from = at_ip > 6 ? at_ip - 6 : 0;
  for (std::size_t i = from; i < items.size(); ++i)
    out += std::string(items[i].at == ip ? "  > " : "    ") + hex4(items[i].at) + "  " + items[i].text + "\n";
  return out;
}

// A stack more than this many cells below the machine's empty value is
// taken to lie elsewhere: the kernel has moved it.
constexpr unsigned plausible_depth = 256;

// A stack by the kernel's record, else from the machine's empty value. With
// the record the return stack is shown whole: a backtrace to the boot.
std::string stack_text(const Machine& m, Addr sp, bool returns) {
  const DebugInfo& d = m.host->monitor.debug;
  const Addr empty = returns ? d.rs_empty : d.ps_empty;
  const Addr lowest = returns ? d.rs_lowest : d.ps_lowest;
  const unsigned depth = static_cast<Addr>(empty - sp) / 2;
  const bool known = d.registered ? sp <= empty && sp >= lowest : depth <= plausible_depth;
  std::string out = known ? std::to_string(depth)
                    : d.registered
                        ? "unknown (it lies outside its area " + hex4(lowest) + "-" + hex4(empty) + ")"
                        : "unknown (the kernel keeps this stack away from " + hex4(empty) +
                              " and has not told where with code 75)";
  out += returns ? ", innermost first:" : ", top first:";
  const unsigned most = !known ? 8 : d.registered && returns ? depth : 16;
  const unsigned shown = depth < most ? depth : most;
  for (unsigned i = 0; i < shown; ++i) {
    const Cell c = peek_cell(m, static_cast<Addr>(sp + 2 * i));
    if (returns) out += "\n    " + where(m, c);
    else out += " " + std::to_string(c) + " (" + hex4(c) + ")";
  }
  if (shown < depth) out += returns ? "\n    ..." : " ...";
  return out;
}

std::string memory_text(const Machine& m, Addr a, unsigned n) {
  std::string out;
  for (unsigned row = 0; row < n; row += 8) {
    const Addr base = static_cast<Addr>(a + row);
    std::string hex, chars;
    for (unsigned i = 0; i < 8 && row + i < n; ++i) {
      const std::uint8_t b = peek(m, static_cast<Addr>(base + i));
      hex += hex2(b) + " ";
      chars += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
    }
    hex.resize(24, ' ');
    out += "  " + hex4(base) + "  " + hex + " " + chars + "\n";
  }
  return out;
}

const char* const help_text =
    "monitor commands, one a line (over the window: the key, and for b, d, w and m\n"
    "the rest of the line, then Enter):\n"
    "  s        step one word (a colon definition runs to its return)\n"
    "  i        step into: one step\n"
    "  o        step out: run until the current definition returns\n"
    "  c        continue (the monitor key, Ctrl-], too)\n"
    "  b WORD   breakpoint on entering WORD (a name or address); b alone lists them\n"
    "  d WORD   delete that breakpoint; d alone deletes all\n"
    "  w ADDR   watch the cell at ADDR: stop after a step that writes it\n"
    "           (w alone ends the watch)\n"
    "  t        trace on or off (to the --trace file)\n"
    "  m ADDR [N]  show N bytes of memory (64 without N)\n"
    "  r        show the display again\n"
    "  q        quit quillon\n"
    "  h        this help\n";

// The row of keys at the foot of the monitor over the window.
const char* const key_row = "s:step i:into o:out c:go b:break d:delete w:watch t:trace m:memory q:quit h:help";

void write_err(const std::string& text) {
  std::fflush(stdout);
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

// The next command line from the key script, taken unpaced.
bool next_command(Machine& m, std::string& line) {
  KeyScript& s = m.keyboard.typing.script;
  line.clear();
  bool any = false;
  while (!key_script_done(s)) {
    const KeyScriptStep& step = s.steps[s.next++];
    if (step.wait_ticks != 0 || step.interrupt || step.monitor) continue;
    any = true;
    if (step.key.ch == '\r') return true;
    if (step.key.ch != 0 && step.key.ch != 0xE0) line += static_cast<char>(step.key.ch);
  }
  return any;
}

// One line of the trace, written out by hand: the trace's cost is mostly this.
void trace_line(Monitor& mon, const Machine& m, Addr ip, Addr cfa) {
  static constexpr char hex_digits[] = "0123456789ABCDEF";
  char b[192];
  char* p = b;
  char* const end = b + sizeof b;
  *p++ = '#';
  for (int shift = 12; shift >= 0; shift -= 4) *p++ = hex_digits[ip >> shift & 0xF];
  *p++ = ' ';
  const auto known = mon.names.find(cfa);
  const std::string unnamed = known == mon.names.end() ? word_name(m, cfa) : std::string();
  const std::string& name = known == mon.names.end() ? unnamed : known->second;
  const std::size_t length = name.size() < 100 ? name.size() : 100;
  std::memcpy(p, name.data(), length);
  p += length;
  *p++ = ' ';
  const unsigned depth = static_cast<Addr>(mon.debug.ps_empty - m.image.ps) / 2;
  p = std::to_chars(p, end, depth).ptr;
  *p++ = ':';
  for (unsigned i = depth < 4 ? depth : 4; i-- > 0;) {
    *p++ = ' ';
    p = std::to_chars(p, end, peek_cell(m, static_cast<Addr>(m.image.ps + 2 * i))).ptr;
  }
  *p++ = '\n';
  std::fwrite(b, 1, static_cast<std::size_t>(p - b), mon.trace);
}

bool watches(const Monitor& mon) {
  return mon.tracing || !mon.breaks.empty() || !mon.break_pending.empty() || mon.watching ||
         mon.run != MonitorRun::free || mon.open_first || mon.watch_hit;
}

// Only --trace-only's word is watched, and the run is outside it.
bool waits_for_traced_word(const Machine& m) {
  const Monitor& mon = m.host->monitor;
  return mon.tracing && mon.trace_only && !mon.inside && mon.breaks.empty() && mon.break_pending.empty() &&
         !mon.watching && mon.run == MonitorRun::free && !mon.open_first && !mon.watch_hit &&
         code_of(m, mon.trace_word) == code_enter;
}

// The entry of a colon definition while the fast loop runs outside the
// traced word: that word's entry is traced, and so is every step from there
// until it has returned, here in its call; any other enters as always.
void enter_watched(Machine& m) {
  Monitor& mon = m.host->monitor;
  Interp& in = m.interp;
  const Addr cfa = static_cast<Addr>(in.wp - 2);
  if (cfa != mon.trace_word || mon.inside || !mon.tracing) return mon.plain_enter(m);
  mon.inside = true;
  mon.inside_rs = m.image.rs;
  trace_line(mon, m, static_cast<Addr>(in.ip - 2), cfa);
  mon.plain_enter(m);
  while (mon.inside && !in.stop_requested && !in.monitor_asked.load(std::memory_order_relaxed)) {
    const Addr ip = in.ip;
    trace_line(mon, m, ip, word_run_at(m, ip));
    interpreter_step(m);
    if (m.image.rs >= mon.inside_rs) mon.inside = false;
  }
}

void catch_traced_entry(Machine& m) {
  Monitor& mon = m.host->monitor;
  Primitive& enter = m.interp.code_table[code_enter];
  if (enter == enter_watched) return;
  mon.plain_enter = enter;
  enter = enter_watched;
}

void release_traced_entry(Machine& m) {
  Primitive& enter = m.interp.code_table[code_enter];
  if (enter == enter_watched) enter = m.host->monitor.plain_enter;
}

// ---- The watch ----

// While a cell is watched every byte written through the Image's
// operations comes here (Image::shown_below); SCREEN's go on to the window.
void watch_write(void* ctx, Addr a, std::uint8_t b) {
  Machine& m = *static_cast<Machine*>(ctx);
  Monitor& mon = m.host->monitor;
  if (a == mon.watch || a == static_cast<Addr>(mon.watch + 1)) mon.watch_written = true;
  if (a < screen_size) mon.window_hook(mon.window_ctx, a, b);
}

void watch_on(Machine& m, Addr a) {
  Monitor& mon = m.host->monitor;
  Image& im = m.image;
  if (!mon.watching) {
    mon.window_hook = im.screen_write_hook;
    mon.window_ctx = im.screen_ctx;
    im.screen_write_hook = watch_write;
    im.screen_ctx = &m;
    im.shown_below = 0x10000;
  }
  mon.watching = true;
  mon.watch = a;
}

void watch_off(Machine& m) {
  Monitor& mon = m.host->monitor;
  if (!mon.watching) return;
  m.image.screen_write_hook = mon.window_hook;
  m.image.screen_ctx = mon.window_ctx;
  m.image.shown_below = screen_size;
  mon.watching = false;
}

// The cells a code's stack effect names in the code list, bottom first, on
// the parameter stack or (returns) on the return stack: "( a b -- b a )"
// gives a b and b a; of alternatives ("1 | start 0") the first.
void effect_cells(int code, bool returns, std::vector<std::string>& before, std::vector<std::string>& after) {
  const CodeRow* row = row_of(code);
  if (!row) return;
  std::string_view e = row->effect;
  const std::size_t r = e.find("r:");
  if (returns) {
    if (r == std::string_view::npos) return;
    e = e.substr(r);
  } else if (r != std::string_view::npos) {
    e = e.substr(0, r);
  }
  std::istringstream words{std::string(e)};
  std::vector<std::string>* side = &before;
  for (std::string w; words >> w && w != "|";) {
    if (w == "(" || w == "r:") continue;
    if (w == ")") break;
    if (w == "--") side = &after;
    else side->push_back(w);
  }
}

// Whether the bytes from lo up to (not including) hi hold a byte of the cell at a.
bool covers(std::uint32_t lo, std::uint32_t hi, Addr a) {
  return (a >= lo && a < hi) || (static_cast<Addr>(a + 1) >= lo && static_cast<Addr>(a + 1) < hi);
}

// The stacks are written without the Image's hooks: a cell counts as
// written when a push reached it or the step left a result in it other
// than the argument it found there ("( a -- a a )" writes only the new top).
bool stack_wrote(const Monitor& mon, int code, bool returns, Addr before, Addr after) {
  if (after < before && covers(after, before, mon.watch)) return true;
  std::vector<std::string> in, out;
  effect_cells(code, returns, in, out);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i < in.size() && in[i] == out[i]) continue;
    const std::uint32_t at = after + 2u * static_cast<std::uint32_t>(out.size() - 1 - i);
    if (covers(at, at + 2, mon.watch)) return true;
  }
  return false;
}

// ---- Over the window ----

void put_text(Machine& m, int row, int column, std::string_view text, std::uint8_t attribute, int width) {
  std::uint8_t* v = m.console.video;
  for (int i = 0; i < width && column + i < video_columns; ++i) {
    const std::size_t at = (static_cast<std::size_t>(row) * video_columns + static_cast<std::size_t>(column + i)) * 2;
    v[at] = static_cast<std::uint8_t>(static_cast<std::size_t>(i) < text.size() ? text[static_cast<std::size_t>(i)] : ' ');
    v[at + 1] = attribute;
  }
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A line cut into pieces of at most width characters, the later ones indented.
void wrap_into(std::vector<std::string>& out, const std::string& line, std::size_t width) {
  std::string rest = line;
  while (rest.size() > width) {
    std::size_t cut = rest.rfind(' ', width);
    if (cut == std::string::npos || cut < width / 2) cut = width;
    out.push_back(rest.substr(0, cut));
    rest = "      " + rest.substr(rest[cut] == ' ' ? cut + 1 : cut);
  }
  out.push_back(rest);
}

constexpr std::uint8_t monitor_text = 0x07, monitor_bar = 0x70;

// The monitor's screen: why it stopped on the top row, ip and wp below it,
// the stacks on the left and the definition on the right, the last reply
// above the command line, and the keys at the foot.
void draw_over_window(Machine& m) {
  Monitor& mon = m.host->monitor;
  const int rows = video_rows, columns = video_columns;
  for (int r = 0; r < rows; ++r) put_text(m, r, 0, "", monitor_text, columns);
  put_text(m, 0, 0, " quillon monitor: " + mon.why, monitor_bar, columns);
  const std::vector<std::string> display = lines_of(monitor_display(m));
  std::vector<std::string> head, stacks, definition;
  int part = 0;  // 0 head, 1 stacks, 2 definition
  for (std::size_t i = 1; i < display.size(); ++i) {
    const std::string& l = display[i];
    if (part == 0 && l.rfind("  ps ", 0) == 0) part = 1;
    if (part == 1 && (l.rfind("  : ", 0) == 0 || l.rfind("  from ip:", 0) == 0)) part = 2;
    if (part == 0) wrap_into(head, l, static_cast<std::size_t>(columns));
    else if (part == 1) wrap_into(stacks, l, 39);
    else definition.push_back(l);
  }
  std::vector<std::string> reply;
  for (const std::string& l : lines_of(mon.reply)) wrap_into(reply, l, static_cast<std::size_t>(columns));
  const int prompt_row = rows - 2;
  int reply_rows = static_cast<int>(reply.size());
  if (reply_rows > prompt_row - 2) reply_rows = prompt_row - 2;
  int row = 1;
  for (const std::string& l : head)
    if (row < prompt_row - reply_rows) put_text(m, row++, 0, l, monitor_text, columns);
  const int columns_end = prompt_row - reply_rows - (reply_rows > 0 ? 1 : 0);
  for (std::size_t i = 0; row + static_cast<int>(i) < columns_end; ++i) {
    if (i < stacks.size()) put_text(m, row + static_cast<int>(i), 0, stacks[i], monitor_text, 40);
    if (i < definition.size()) put_text(m, row + static_cast<int>(i), 40, definition[i], monitor_text, 40);
  }
  for (int i = 0; i < reply_rows; ++i)
    put_text(m, prompt_row - reply_rows + i, 0, reply[static_cast<std::size_t>(reply.size()) - static_cast<std::size_t>(reply_rows) + static_cast<std::size_t>(i)], monitor_text, columns);
  put_text(m, prompt_row, 0, "monitor> " + mon.typed + "_", monitor_text, columns);
  put_text(m, rows - 1, 0, key_row, monitor_bar, columns);
}

// A key over the window: a command at once, or the next character of one
// that takes an argument. Returns the line to run, or empty.
std::string line_of_key(Monitor& mon, PcKey k) {
  const std::uint8_t ch = k.ch;
  if (ch == 0x0D) {
    std::string line = mon.typed.empty() ? std::string("r") : mon.typed;
    mon.typed.clear();
    return line;
  }
  if (ch == 0x08) {
    if (!mon.typed.empty()) mon.typed.pop_back();
    return {};
  }
  if (ch == 0x1B) {
    mon.typed.clear();
    return {};
  }
  if (ch < 0x20 || ch >= 0x7F) return {};
  if (!mon.typed.empty()) {
    mon.typed += static_cast<char>(ch);
    return {};
  }
  const char c = static_cast<char>(std::tolower(ch));
  if (std::strchr("bdwm", c)) {
    mon.typed = std::string(1, c) + " ";
    return {};
  }
  return std::string(1, c);
}

// Opens the monitor at a step boundary: shows it and takes commands until
// one lets the machine run on.
void open_headless(Machine& m) {
  Monitor& mon = m.host->monitor;
  write_err(monitor_display(m));
  for (;;) {
    std::string line, reply;
    if (!next_command(m, line)) {
      write_err("monitor: the key script has ended, so the monitor closes and the run goes on without it\n");
      mon.closed = true;
      mon.breaks.clear();
      mon.break_pending.clear();
      watch_off(m);
      mon.run = MonitorRun::free;
      return;
    }
    write_err("monitor> " + line + "\n");
    const bool runs = monitor_command(m, line, reply);
    write_err(reply);
    if (runs) return;
  }
}

// Over the window the monitor covers the IPS window until the machine runs
// on; then the window comes back as it was.
void cover_window(Machine& m) {
  Monitor& mon = m.host->monitor;
  Console& c = m.console;
  std::memcpy(mon.covered.data(), c.video, video_bytes);
  mon.covered_cursor = c.cursor_visible;
  c.cursor_visible = false;
  mon.typed.clear();
  mon.reply.clear();
}

void uncover_window(Machine& m) {
  Monitor& mon = m.host->monitor;
  Console& c = m.console;
  std::memcpy(c.video, mon.covered.data(), video_bytes);
  c.cursor_visible = mon.covered_cursor;
  mon.open = false;
  // A step shows the window at its ticks, if it takes one; after c it is
  // back at once (a step would make it flicker).
  if (mon.run == MonitorRun::free) front_end_show(m);
}

// The key script's lines first, then the keys typed, one a command; the
// monitor key again goes on as c does. True when the machine runs on;
// otherwise the monitor is drawn for the next keys.
bool window_commands(Machine& m, const std::vector<PcKey>& keys) {
  Monitor& mon = m.host->monitor;
  std::string line;
  while (!key_script_done(m.keyboard.typing.script) && next_command(m, line)) {
    std::string reply;
    const bool runs = monitor_command(m, line, reply);
    mon.reply = "monitor> " + line + "\n" + reply;
    if (runs) return true;
  }
  if (take_monitor(m.interp)) {
    monitor_command(m, "c", mon.reply);
    return true;
  }
  for (PcKey k : keys) {
    line = line_of_key(mon, k);
    if (line.empty()) continue;
    std::string reply;
    const bool runs = monitor_command(m, line, reply);
    mon.reply = reply;
    if (runs) return true;
  }
  draw_over_window(m);
  return false;
}

// Over the terminal's window: waits for its keys until a command lets the
// machine run on.
void open_over_window(Machine& m) {
  cover_window(m);
  bool runs = window_commands(m, {});
  while (!runs && !m.interp.stop_requested) {
    std::vector<PcKey> keys;
    if (!front_end_monitor_keys(m, keys)) break;
    runs = window_commands(m, keys);
  }
  uncover_window(m);
}

// Over the page's window: the page's Worker cannot wait for keys, so the
// monitor stays open (Monitor::open) and the stepping path returns; the
// page hands it its keys (monitor_window_keys) and runs the machine on
// once a command lets it.
void open_held(Machine& m) {
  Monitor& mon = m.host->monitor;
  cover_window(m);
  mon.open = true;
  if (window_commands(m, {})) uncover_window(m);
}

void open_monitor(Machine& m) {
  refresh_names(m);
  if (m.host->monitor.holds) open_held(m);
  else if (m.host->front_end.terminal) open_over_window(m);
  else open_headless(m);
}

// A run that ends on another path (Ctrl-C, a run-time error) still leaves
// the trace's lines in the file; stdio's own lock makes this flush safe
// from the signal watch's thread.
void flush_trace(Machine& m) {
  if (m.host->monitor.trace) std::fflush(m.host->monitor.trace);
}

}  // namespace

void parse_listing(const std::string& text, std::map<Addr, std::uint8_t>& dump, WordNames& names) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const long a = hex_at(line, 0, 4);
    if (a < 0 || line.size() < 6) continue;
    if (line[5] == ':') {  // "#AAAA: #BB #BB ..."
      Addr at = static_cast<Addr>(a);
      for (std::size_t i = 7; i + 3 <= line.size(); i += 4) {
        const long b = hex_at(line, i, 2);
        if (b < 0) break;
        dump[at++] = static_cast<std::uint8_t>(b);
      }
    } else if (line.compare(5, 3, "  #") == 0 && hex_at(line, 7, 4) >= 0 && line.compare(12, 3, "  [") == 0 &&
               line.back() == ']') {  // "#PPPP  #WWWW  [NAME]"
      names.emplace(static_cast<Addr>(a), line.substr(15, line.size() - 16));
    }
  }
}

std::string listing_beside(const std::string& kernel_path) {
  namespace fs = std::filesystem;
  const fs::path kernel(kernel_path);
  const Text want = upper_case(kernel.stem().string() + ".LOG");
  const fs::path dir = kernel.parent_path();
  std::error_code ec;
  for (fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec), end; !ec && it != end; it.increment(ec))
    if (upper_case(it->path().filename().string()) == want && it->is_regular_file(ec))
      return (dir / it->path().filename()).string();
  return {};
}

std::string word_name(const Machine& m, Addr cfa) {
  const WordNames& names = m.host->monitor.names;
  if (auto it = names.find(cfa); it != names.end()) return it->second;
  // The header before the code field: length and name code. Written by
  // hand, as the trace writes it for every unnamed word it runs.
  static constexpr char hex_digits[] = "0123456789ABCDEF";
  const Addr h = static_cast<Addr>(cfa - 6);
  const unsigned bytes[] = {peek(m, h) & 0x3Fu, peek(m, static_cast<Addr>(h + 1)), peek(m, static_cast<Addr>(h + 2)),
                            peek(m, static_cast<Addr>(h + 3))};
  std::string out = "#0000[00 000000]";
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(1 + i)] = hex_digits[cfa >> (12 - 4 * i) & 0xF];
  const std::size_t at[] = {6, 9, 11, 13};
  for (int i = 0; i < 4; ++i) {
    out[at[i]] = hex_digits[bytes[i] >> 4];
    out[at[i] + 1] = hex_digits[bytes[i] & 0xF];
  }
  return out;
}

std::string monitor_display(const Machine& m) {
  const Monitor& mon = m.host->monitor;
  const Interp& in = m.interp;
  std::string out = "monitor: " + mon.why + "\n";
  if (mon.names.empty()) out += "  (no names: " + mon.names_why + "; words show as address[length name-code])\n";
  if (mon.debug.layout != 0 && !mon.debug.registered)
    out += "  (the kernel's debug-info record has layout " + std::to_string(mon.debug.layout) +
           ", which this quillon does not know: its stacks and names are not used)\n";
  if (!mon.break_pending.empty()) {
    out += "  (breakpoints waiting for their word's definition:";
    for (const std::string& w : mon.break_pending) out += " " + w;
    out += ")\n";
  }
  out += "  ip " + where(m, in.ip) + ", next " + word_name(m, word_run_at(m, in.ip)) + "\n";
  out += "  wp " + where(m, in.wp) + "\n";
  out += "  ps " + hex4(m.image.ps) + " depth " + stack_text(m, m.image.ps, false) + "\n";
  out += "  rs " + hex4(m.image.rs) + " depth " + stack_text(m, m.image.rs, true) + "\n";
  out += definition_around(m);
  return out;
}

bool monitor_command(Machine& m, const std::string& line, std::string& reply) {
  Monitor& mon = m.host->monitor;
  std::istringstream words(line);
  std::string cmd, arg, arg2;
  words >> cmd >> arg >> arg2;
  const Addr rs = m.image.rs;
  if (cmd.empty() || cmd == "r") {
    reply = monitor_display(m);
    return false;
  }
  if (cmd == "h" || cmd == "?") {
    reply = help_text;
    return false;
  }
  if (cmd == "c") {
    mon.run = MonitorRun::free;
    return true;
  }
  if (cmd == "i") {
    mon.run = MonitorRun::into;
    return true;
  }
  if (cmd == "s") {
    const bool call = code_of(m, word_run_at(m, m.interp.ip)) == code_enter;
    mon.run = call ? MonitorRun::over : MonitorRun::into;
    mon.depth_rs = rs;
    return true;
  }
  if (cmd == "o") {
    mon.run = MonitorRun::out;
    mon.depth_rs = rs;
    return true;
  }
  if (cmd == "q") {
    m.interp.stop_requested = true;
    return true;
  }
  if (cmd == "b" || cmd == "d") {
    if (arg.empty()) {
      if (cmd == "d") mon.breaks.clear(), reply = "monitor: no breakpoints\n";
      else {
        reply = "monitor: breakpoints:";
        for (Addr a : mon.breaks) reply += " " + word_name(m, a);
        reply += mon.breaks.empty() ? " none\n" : "\n";
      }
      return false;
    }
    Addr cfa = 0;
    if (!find_word(m, arg, cfa)) {
      reply = "monitor: no word " + arg + " in the listing: give a name of it or an address\n";
      return false;
    }
    std::erase(mon.breaks, cfa);
    if (cmd == "b") mon.breaks.push_back(cfa);
    reply = "monitor: " + std::string(cmd == "b" ? "breakpoint on " : "no breakpoint on ") + word_name(m, cfa) + "\n";
    return false;
  }
  if (cmd == "w") {
    if (arg.empty()) {
      watch_off(m);
      reply = "monitor: no watch\n";
      return false;
    }
    Addr a = 0;
    if (!parse_address(arg, a)) {
      reply = "monitor: w needs an address (1234, 0x4D2 or #04D2), not \"" + arg + "\"\n";
      return false;
    }
    watch_on(m, a);
    reply = "monitor: watching " + where(m, a) + "\n";
    return false;
  }
  if (cmd == "t") {
    if (!mon.trace) {
      reply = "monitor: there is no trace file: start quillon with --trace FILE\n";
      return false;
    }
    mon.tracing = !mon.tracing;
    reply = std::string("monitor: trace ") + (mon.tracing ? "on" : "off") + "\n";
    return false;
  }
  if (cmd == "m") {
    Addr a = 0, n = 64;
    if (!parse_address(arg, a) || (!arg2.empty() && !parse_address(arg2, n))) {
      reply = "monitor: m needs an address and may take a count (m #0400 32), not \"" + line + "\"\n";
      return false;
    }
    reply = memory_text(m, a, n);
    return false;
  }
  reply = "monitor: unknown command \"" + line + "\": h lists the commands\n";
  return false;
}

std::string monitor_prepare(Machine& m) {
  Monitor& mon = m.host->monitor;
  const HostOptions& o = m.host->options;
  mon.open_first = o.monitor;
  mon.break_words = o.breaks;
  if (!o.trace_file.empty()) {
    mon.trace = std::fopen(o.trace_file.c_str(), "w");
    if (!mon.trace) return "cannot write the trace file " + o.trace_file + ": " + std::strerror(errno);
    mon.trace_path = o.trace_file;
    mon.trace_buffer.resize(trace_buffer_size);
    std::setvbuf(mon.trace, mon.trace_buffer.data(), _IOFBF, mon.trace_buffer.size());
    exit_chain_register(m.exit_chain, flush_trace);
    mon.tracing = true;
    mon.trace_only = !o.trace_only.empty();
    mon.trace_word_given = o.trace_only;
  }
  mon.wanted = o.monitor || !o.breaks.empty() || mon.trace;
  // The monitor key may open it at any time; until then the stepping path
  // only hands the run to the fast loop.
  m.interp.stepping_path = monitor_stepping_path;
  return {};
}

bool monitor_finish(Machine& m, std::string& error) {
  Monitor& mon = m.host->monitor;
  watch_off(m);
  release_traced_entry(m);
  for (const std::string& w : mon.break_pending)
    host_warning(m, "--break " + w + ": no word " + w + " was defined in the run (" +
                        (mon.debug.registered ? "the kernel's names and the listing have none"
                         : mon.names_why.empty() ? "the listing has none, and the kernel registered no names with code 75"
                                                 : mon.names_why + ", and the kernel registered no names with code 75") +
                        ")");
  mon.break_pending.clear();
  if (!mon.trace) return true;
  const bool ok = std::fflush(mon.trace) == 0 && !std::ferror(mon.trace);
  const bool closed = std::fclose(mon.trace) == 0;
  mon.trace = nullptr;
  if (ok && closed) return true;
  error = "cannot write the trace file " + mon.trace_path + ": " + std::strerror(errno);
  return false;
}

bool monitor_stepping_path(Machine& m) {
  Monitor& mon = m.host->monitor;
  Interp& in = m.interp;
  // The step that the held monitor stopped before runs first, without
  // stopping there again.
  const bool resumed = std::exchange(mon.resumes, false);
  if (mon.open) return true;  // the page's monitor is open: the machine stands still
  if (!mon.wanted && !watches(mon) && !in.monitor_asked.load(std::memory_order_relaxed)) return false;
  if (!mon.names_read) {
    read_names(m);
    resolve_words(m);
  }
  release_traced_entry(m);
  bool first = true;
  std::uint64_t steps = 0;
  while (!in.stop_requested) {
    // The page's Worker must come back to the browser: a bounded run, and
    // none past the idle hint.
    if (mon.holds && (in.return_requested || ++steps > held_run_steps)) return true;
    refresh_names(m);
    const bool key = in.monitor_asked.load(std::memory_order_relaxed) && take_monitor(in) && !mon.closed;
    if (!key && waits_for_traced_word(m)) {
      catch_traced_entry(m);
      return false;  // the fast loop, until the traced word is entered
    }
    if (!key && !watches(mon)) return false;  // the fast loop goes on
    const Addr ip = in.ip;
    const Addr cfa = word_run_at(m, ip);
    bool stop = false;
    if (key) stop = true, mon.why = "the monitor key";
    else if (mon.open_first) stop = true, mon.open_first = false, mon.why = "opened before the first step";
    else if (mon.watch_hit) stop = true, mon.watch_hit = false;
    else if (mon.run == MonitorRun::into) stop = true, mon.why = "stepped";
    else if (mon.run == MonitorRun::over && m.image.rs >= mon.depth_rs) stop = true, mon.why = "stepped";
    else if (mon.run == MonitorRun::out && m.image.rs > mon.depth_rs) stop = true, mon.why = "stepped out";
    for (Addr b : mon.breaks)
      if (b == cfa && !stop) stop = true, mon.why = "breakpoint on " + word_name(m, cfa);
    if (std::exchange(first, false) && resumed && !key) stop = false;
    if (stop && !mon.closed) {
      mon.open_first = false;
      mon.run = MonitorRun::free;
      open_monitor(m);
      if (in.stop_requested || mon.open) break;
    }
    if (mon.trace_only && !mon.inside && cfa == mon.trace_word) mon.inside = true, mon.inside_rs = m.image.rs;
    if (mon.tracing && (!mon.trace_only || mon.inside)) trace_line(mon, m, ip, cfa);
    const Addr ps = m.image.ps, rs = m.image.rs;
    const int code = code_of(m, cfa);
    if (mon.watching) {
      mon.watch_was[0] = peek(m, mon.watch), mon.watch_was[1] = peek(m, static_cast<Addr>(mon.watch + 1));
      mon.watch_written = false;
    }
    interpreter_step(m);
    if (mon.inside && m.image.rs >= mon.inside_rs) mon.inside = false;
    if (mon.watching && !mon.closed &&
        (mon.watch_written || peek(m, mon.watch) != mon.watch_was[0] ||
         peek(m, static_cast<Addr>(mon.watch + 1)) != mon.watch_was[1] ||
         stack_wrote(mon, code, false, ps, m.image.ps) || stack_wrote(mon, code, true, rs, m.image.rs))) {
      mon.why = "the watched cell " + where(m, mon.watch) + " was written: it held " +
                std::to_string(mon.watch_was[0] | mon.watch_was[1] << 8) + ", now " +
                std::to_string(peek_cell(m, mon.watch)) + ", in the step at " + where(m, ip);
      mon.watch_hit = true;
    }
  }
  return true;
}

bool monitor_is_open(const Machine& m) { return m.host->monitor.open; }

bool monitor_window_keys(Machine& m, const std::vector<PcKey>& keys) {
  Monitor& mon = m.host->monitor;
  if (!mon.open) return true;
  if (!window_commands(m, keys) && !m.interp.stop_requested) return false;
  uncover_window(m);
  mon.resumes = true;
  return true;
}

void prim_debug_info(Machine& m) {
  const Addr a = ps_pop(m.image);
  auto cell = [&m, a](int i) { return image_read_word(m.image, static_cast<Addr>(a + 2 * i)); };
  DebugInfo d;
  d.layout = cell(0);
  if (d.layout == debug_info_layout) {
    d.registered = true;
    d.ps_empty = cell(1);
    d.ps_lowest = cell(2);
    d.rs_empty = cell(3);
    d.rs_lowest = cell(4);
    d.name_table_cell = cell(5);
    d.dollar_table_cell = cell(6);
    d.session_cell = cell(7);
    d.state_z = cell(8);
    d.state_y = cell(9);
  }
  m.host->monitor.debug = d;
  m.host->monitor.names_stale = true;
}
