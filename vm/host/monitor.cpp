#include "vm/host/monitor.h"

#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "common/codes.h"
#include "common/text.h"
#include "vm/backends/dos_names.h"
#include "vm/core/codes.h"
#include "vm/core/interp.h"
#include "vm/host/options.h"
#include "vm/host/host.h"
#include "vm/machine.h"

namespace {

constexpr int code_enter = 1;
constexpr int code_exit = 4;
constexpr int code_execute = 45;
constexpr std::size_t trace_buffer_size = std::size_t{1} << 16;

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

// A word the user names: a name of the listing (exactly, else in any letter
// case) or an address.
bool find_word(const Machine& m, const std::string& word, Addr& cfa) {
  for (const auto& [at, name] : m.host->monitor.names)
    if (name == word) return cfa = at, true;
  const Text up = upper_case(word);
  for (const auto& [at, name] : m.host->monitor.names)
    if (upper_case(name) == up) return cfa = at, true;
  return parse_address(word, cfa);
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
  mon.names = std::move(names);
}

void resolve_words(Machine& m, std::string& complaints) {
  Monitor& mon = m.host->monitor;
  for (const std::string& w : mon.break_words) {
    Addr cfa = 0;
    if (find_word(m, w, cfa)) mon.breaks.push_back(cfa);
    else complaints += "monitor: --break " + w + ": no such word in the listing (" +
                       (mon.names_why.empty() ? "give its address instead" : mon.names_why) + ")\n";
  }
  mon.break_words.clear();
  if (mon.trace_only && !mon.trace_word_given.empty()) {
    if (!find_word(m, mon.trace_word_given, mon.trace_word)) {
      complaints += "monitor: --trace-only " + mon.trace_word_given + ": no such word in the listing (" +
                    (mon.names_why.empty() ? "give its address instead" : mon.names_why) +
                    "), so nothing is traced\n";
      mon.tracing = false;
    }
    mon.trace_word_given.clear();
  }
}

// The word whose code field is at or below a, with a's distance from it.
bool word_around(const Machine& m, Addr a, Addr& cfa) {
  const WordNames& names = m.host->monitor.names;
  auto it = names.upper_bound(a);
  if (it == names.begin()) return false;
  --it;
  cfa = it->first;
  return true;
}

std::string where(const Machine& m, Addr a) {
  Addr cfa = 0;
  if (!word_around(m, a, cfa)) return hex4(a);
  return hex4(a) + " in " + m.host->monitor.names.at(cfa) + (a == cfa ? "" : " +" + std::to_string(a - cfa));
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
    out = "  : " + m.host->monitor.names.at(cfa) + "\n";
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
  const std::size_t from = at_ip > 6 ? at_ip - 6 : 0;
  for (std::size_t i = from; i < items.size(); ++i)
    out += std::string(items[i].at == ip ? "  > " : "    ") + hex4(items[i].at) + "  " + items[i].text + "\n";
  return out;
}

// A stack more than this many cells below the machine's empty value is
// taken to lie elsewhere: the kernel has moved it.
constexpr unsigned plausible_depth = 256;

std::string stack_text(const Machine& m, Addr sp, Addr empty, bool returns) {
  const unsigned depth = static_cast<Addr>(empty - sp) / 2;
  const bool known = depth <= plausible_depth;
  std::string out = known ? std::to_string(depth) : "unknown (the kernel keeps this stack away from " + hex4(empty) + ")";
  out += returns ? ", innermost first:" : ", top first:";
  const unsigned most = known ? 16 : 8;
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
    "monitor commands, one a line:\n"
    "  s        step one word (a colon definition runs to its return)\n"
    "  i        step into: one step\n"
    "  o        step out: run until the current definition returns\n"
    "  c        continue\n"
    "  b WORD   breakpoint on entering WORD (a name or an address); b alone lists them\n"
    "  d WORD   delete that breakpoint; d alone deletes all\n"
    "  w ADDR   watch the cell at ADDR: stop after a step that changes it; w alone ends the watch\n"
    "  t        trace on or off (to the --trace file)\n"
    "  m ADDR [N]  show N bytes of memory (64 without N)\n"
    "  r        show the display again\n"
    "  q        quit quillon\n"
    "  h        this help\n";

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
    if (step.wait_ticks != 0) continue;
    any = true;
    if (step.key.ch == '\r') return true;
    if (step.key.ch != 0 && step.key.ch != 0xE0) line += static_cast<char>(step.key.ch);
  }
  return any;
}

void trace_line(Monitor& mon, const Machine& m, Addr ip, Addr cfa) {
  char b[160];
  const unsigned depth = static_cast<Addr>(PS_EMPTY - m.image.ps) / 2;
  int n = std::snprintf(b, sizeof b, "%s %s %u:", hex4(ip).c_str(), word_name(m, cfa).c_str(), depth);
  const unsigned shown = depth < 4 ? depth : 4;
  for (unsigned i = shown; i-- > 0 && n < 140;)
    n += std::snprintf(b + n, sizeof b - static_cast<std::size_t>(n), " %u",
                       peek_cell(m, static_cast<Addr>(m.image.ps + 2 * i)));
  std::fputs(b, mon.trace);
  std::fputc('\n', mon.trace);
}

bool watches(const Monitor& mon) {
  return mon.tracing || !mon.breaks.empty() || mon.watching || mon.run != MonitorRun::free || mon.open_first ||
         mon.watch_hit;
}

// Opens the monitor at a step boundary: shows it and takes commands until
// one lets the machine run on.
void open_monitor(Machine& m) {
  Monitor& mon = m.host->monitor;
  write_err(monitor_display(m));
  for (;;) {
    std::string line, reply;
    if (!next_command(m, line)) {
      write_err("monitor: the key script has ended, so the monitor closes and the run goes on without it\n");
      mon.closed = true;
      mon.breaks.clear();
      mon.watching = false;
      mon.run = MonitorRun::free;
      return;
    }
    write_err("monitor> " + line + "\n");
    const bool runs = monitor_command(m, line, reply);
    write_err(reply);
    if (runs) return;
  }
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
  // The header before the code field: length and name code.
  const Addr h = static_cast<Addr>(cfa - 6);
  return hex4(cfa) + "[" + hex2(peek(m, h) & 0x3F) + " " + hex2(peek(m, static_cast<Addr>(h + 1))) +
         hex2(peek(m, static_cast<Addr>(h + 2))) + hex2(peek(m, static_cast<Addr>(h + 3))) + "]";
}

std::string monitor_display(const Machine& m) {
  const Monitor& mon = m.host->monitor;
  const Interp& in = m.interp;
  std::string out = "monitor: " + mon.why + "\n";
  if (mon.names.empty()) out += "  (no names: " + mon.names_why + "; words show as address[length name-code])\n";
  out += "  ip " + where(m, in.ip) + ", next " + word_name(m, word_run_at(m, in.ip)) + "\n";
  out += "  wp " + where(m, in.wp) + "\n";
  out += "  ps " + hex4(m.image.ps) + " depth " + stack_text(m, m.image.ps, PS_EMPTY, false) + "\n";
  out += "  rs " + hex4(m.image.rs) + " depth " + stack_text(m, m.image.rs, RS_EMPTY, true) + "\n";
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
      mon.watching = false;
      reply = "monitor: no watch\n";
      return false;
    }
    Addr a = 0;
    if (!parse_address(arg, a)) {
      reply = "monitor: w needs an address (1234, 0x4D2 or #04D2), not \"" + arg + "\"\n";
      return false;
    }
    mon.watching = true;
    mon.watch = a;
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
  if (mon.wanted) m.interp.stepping_path = monitor_stepping_path;
  return {};
}

bool monitor_finish(Machine& m, std::string& error) {
  Monitor& mon = m.host->monitor;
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
  if (!mon.names_read) {
    read_names(m);
    std::string complaints;
    resolve_words(m, complaints);
    if (!complaints.empty()) write_err(complaints);
  }
  while (!in.stop_requested) {
    if (!watches(mon)) return false;  // the fast loop goes on
    const Addr ip = in.ip;
    const Addr cfa = word_run_at(m, ip);
    bool stop = false;
    if (mon.open_first) stop = true, mon.open_first = false, mon.why = "opened before the first step";
    else if (mon.watch_hit) stop = true, mon.watch_hit = false;
    else if (mon.run == MonitorRun::into) stop = true, mon.why = "stepped";
    else if (mon.run == MonitorRun::over && m.image.rs >= mon.depth_rs) stop = true, mon.why = "stepped";
    else if (mon.run == MonitorRun::out && m.image.rs > mon.depth_rs) stop = true, mon.why = "stepped out";
    for (Addr b : mon.breaks)
      if (b == cfa && !stop) stop = true, mon.why = "breakpoint on " + word_name(m, cfa);
    if (stop && !mon.closed) {
      mon.run = MonitorRun::free;
      open_monitor(m);
      if (in.stop_requested) break;
    }
    if (mon.trace_only && !mon.inside && cfa == mon.trace_word) mon.inside = true, mon.inside_rs = m.image.rs;
    if (mon.tracing && (!mon.trace_only || mon.inside)) trace_line(mon, m, ip, cfa);
    if (mon.watching) mon.watch_was[0] = peek(m, mon.watch), mon.watch_was[1] = peek(m, static_cast<Addr>(mon.watch + 1));
    interpreter_step(m);
    if (mon.inside && m.image.rs >= mon.inside_rs) mon.inside = false;
    if (mon.watching && !mon.closed &&
        (peek(m, mon.watch) != mon.watch_was[0] || peek(m, static_cast<Addr>(mon.watch + 1)) != mon.watch_was[1])) {
      mon.why = "the watched cell " + where(m, mon.watch) + " changed from " +
                std::to_string(mon.watch_was[0] | mon.watch_was[1] << 8) + " to " +
                std::to_string(peek_cell(m, mon.watch)) + " in the step at " + where(m, ip);
      mon.watch_hit = true;
    }
  }
  return true;
}
