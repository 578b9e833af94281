#include "vm/host/config.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>

#include "vm/machine.h"
#include "vm/backends/dos_file.h"

namespace {

constexpr char config_file_name[] = "QUILLON.CFG";
constexpr char cr = 0x0D, lf = 0x0A, ctrl_z = 0x1A;

struct ConfigReader {
  Machine& m;
  const ConfigPorts& ports;
  bool in_aux_section = false;
  std::uint8_t aux_port = 0;
  // Line assembly across the chunks of the file.
  Text line;
  bool after_cr = false;
  bool ended = false;  // Ctrl-Z seen
  std::uint32_t line_number = 0;  // of the line being read, from 1
  std::uint32_t aux_line = 0;     // where the open section began
  // The three kernel paths as the file spells them, for messages.
  Text desktop_written, remote_written, ipsx_written;
};

int hex_digit(char c, bool lower_too) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (lower_too && c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The format that the value names; 0 (none) for any other value.
template <std::size_t N>
std::uint16_t format_code(const Text& v, const FormatName (&names)[N]) {
  for (const FormatName& f : names)
    if (v == f.name) return f.code;
  return 0;
}

// The field before the first comma of v (all of v when there is none),
// trimmed; the field and its comma are then removed from v.
Text take_field(Text& v) {
  std::size_t comma = v.find(',');
  if (comma == Text::npos) return trim(v);
  Text field = trim(left_part(v, static_cast<int>(comma)));
  v.erase(0, comma + 1);
  return field;
}

void set_line_settings(PortRecord& p, Text v) {
  p.baud = parse_number(take_field(v));
  Text parity = take_field(v);
  // An empty parity field means no parity.
  p.parity = parity.empty() ? 'N' : first_char(parity);
  p.data_bits = parse_small_number(take_field(v));
  p.stop_bits = parse_small_number(trim(v));
}

void handle_port_key(ConfigReader& r, const ConfigLine& l) {
  PortRecord* p = r.ports.record(r.m, r.aux_port);
  if (l.key == "END") {
    r.ports.open(r.m, r.aux_port);
    r.in_aux_section = false;
  } else if (!p) {
    return;
  } else if (l.key == "SETTINGS") {
    set_line_settings(*p, l.value);
  } else if (l.key == "RXFORMAT") {
    p->rx_format = format_code(l.value, rx_format_names);
  } else if (l.key == "TXFORMAT") {
    p->tx_format = format_code(l.value, tx_format_names);
  }
}

void handle_key(ConfigReader& r, const ConfigLine& l) {
  Settings& s = r.m.settings;
  const Text& k = l.key;
  bool on = l.value == "TRUE";
  if (k == "AUX") {
    std::uint8_t n = parse_small_number(l.value);
    if (n >= 1 && n <= r.m.serial.port_count && r.ports.record(r.m, n)) {
      r.aux_port = n;
      r.in_aux_section = true;
      r.aux_line = r.line_number;
    }
  } else if (k == "NOBIOS") {
    if (on) s.use_bios_wait = false;
  } else if (k == "SETCLOCK") {
    if (on) s.set_clock = true;
  } else if (k == "SHOWCLOCK") {
    if (on) s.show_clock = true;
  } else if (k == "SLOWVIDEO") {
    if (on) s.slow_video = true;
  } else if (k == "DESKTOP-KERNAL-BIN") {
    s.desktop_kernel_path = l.value;
    r.desktop_written = l.value_as_written;
  } else if (k == "REMOTE-KERNAL-BIN") {
    s.remote_kernel_path = l.value;
    r.remote_written = l.value_as_written;
  } else if (k == "IPSX-KERNAL-BIN") {
    s.ipsx_kernel_path = l.value;
    r.ipsx_written = l.value_as_written;
  } else if (k == "OSCLI-CMD") {
    s.oscli_command = l.value;
  } else if (k == "UTC-OFFSET") {
    s.utc_offset = parse_real(l.value);
  } else if (k == "DEFAULT-KERNAL") {
    s.kernel_choice = parse_small_number(l.value);
  }
}

void handle_line(ConfigReader& r) {
  ++r.line_number;
  ConfigLine l = split_config_line(r.line);
  r.line.clear();
  if (l.key.empty()) return;
  if (r.in_aux_section)
    handle_port_key(r, l);
  else
    handle_key(r, l);
}

// A line ends at CR, at CR LF and at a lone LF: files written for DOS end
// their lines with CR LF, files edited on this host with LF alone. Only the
// first 255 characters of a line count.
void feed_bytes(ConfigReader& r, std::string_view bytes) {
  for (char c : bytes) {
    if (r.ended) return;
    if (c == ctrl_z) {
      r.ended = true;
      return;
    }
    bool skip = r.after_cr && c == lf;
    r.after_cr = false;
    if (skip) continue;
    if (c == cr || c == lf) {
      handle_line(r);
      r.after_cr = c == cr;
    } else if (r.line.size() < text_max) {
      r.line += c;
    }
  }
}

void finish_file(ConfigReader& r) {
  if (!r.line.empty()) handle_line(r);
}

void apply_switches(Settings& s, const std::vector<std::string>& switches) {
  for (const std::string& arg : switches) {
    Text sw = upper_case(arg);
    if (sw == "/NOBIOS") s.use_bios_wait = false;
    else if (sw == "/SETCLOCK") s.set_clock = true;
    else if (sw == "/SHOWCLOCK") s.show_clock = true;
    else if (sw == "/SLOWVIDEO") s.slow_video = true;
    else if (sw == "/REMOTE") s.kernel_choice = 1;
    else if (sw == "/X") s.kernel_choice = 2;
  }
}

void choose_kernel(Settings& s, const ConfigReader& r) {
  switch (s.kernel_choice) {
    case 1: s.kernel_path = s.remote_kernel_path, s.kernel_path_as_written = r.remote_written; break;
    case 2: s.kernel_path = s.ipsx_kernel_path, s.kernel_path_as_written = r.ipsx_written; break;
    default: s.kernel_path = s.desktop_kernel_path, s.kernel_path_as_written = r.desktop_written; break;
  }
}

}  // namespace

ConfigLine split_config_line(std::string_view line) {
  std::string_view text = line.substr(0, line.find('\''));
  Text squeezed;
  for (char c : trim(text)) {
    if (c == ' ' && !squeezed.empty() && squeezed.back() == ' ') continue;
    squeezed += c;
  }
  std::size_t eq = squeezed.find('=');
  if (eq == Text::npos) return {upper_case(trim(squeezed)), Text(), Text()};
  const Text value = trim(squeezed.substr(eq + 1));
  return {upper_case(trim(squeezed.substr(0, eq))), upper_case(value), value};
}

std::uint16_t parse_number(std::string_view s) {
  if (!s.empty() && s[0] == '#') {
    std::uint16_t v = 0;
    for (char c : s.substr(1)) {
      int d = hex_digit(c, false);
      v = static_cast<std::uint16_t>(v * 16 + (d < 0 ? 0 : d));
    }
    return v;
  }
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == s.size()) return 0;
  const std::int64_t limit = negative ? 0x80000000LL : 0x7FFFFFFFLL;
  std::int64_t magnitude = 0;
  for (; i < s.size(); ++i) {
    int d = base == 16 ? hex_digit(s[i], true) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
    if (d < 0) return 0;
    magnitude = magnitude * base + d;
    if (magnitude > limit) return 0;
  }
  return static_cast<std::uint16_t>(negative ? -magnitude : magnitude);
}

std::uint8_t parse_small_number(std::string_view s) { return static_cast<std::uint8_t>(parse_number(s)); }

double parse_real(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::string_view number = s.substr(i);
  // Check the whole form here; from_chars alone would accept INF, NAN and hex.
  auto is_digit = [&](std::size_t j) { return j < number.size() && number[j] >= '0' && number[j] <= '9'; };
  std::size_t j = 0, digits = 0;
  for (; is_digit(j); ++j) ++digits;
  if (j < number.size() && number[j] == '.')
    for (++j; is_digit(j); ++j) ++digits;
  if (digits == 0) return 0.0;
  if (j < number.size() && (number[j] == 'E' || number[j] == 'e')) {
    ++j;
    if (j < number.size() && (number[j] == '+' || number[j] == '-')) ++j;
    if (!is_digit(j)) return 0.0;
    while (is_digit(j)) ++j;
  }
  if (j != number.size()) return 0.0;
  double v = 0.0;
#if defined(__EMSCRIPTEN__)
  // The browser build's C++ library has no from_chars for doubles; the page
  // never changes the C locale, so strtod reads the checked form the same way.
  const std::string digits_text(number);
  errno = 0;
  v = std::strtod(digits_text.c_str(), nullptr);
  if (errno == ERANGE) return 0.0;
#else
  auto [end, err] = std::from_chars(number.data(), number.data() + number.size(), v);
  // A number beyond the range of a double is no usable setting either.
  if (err != std::errc() || end != number.data() + number.size()) return 0.0;
#endif
  return negative ? -v : v;
}

void read_configuration_text(Machine& m, std::string_view file_bytes, const std::vector<std::string>& switches,
                             const ConfigPorts& ports) {
  m.settings = Settings{};
  ConfigReader r{m, ports, false, 0, {}, false, false, 0, 0, {}, {}, {}};
  feed_bytes(r, file_bytes);
  finish_file(r);
  apply_switches(m.settings, switches);
  choose_kernel(m.settings, r);
}

void read_configuration(Machine& m, const std::vector<std::string>& switches, const ConfigPorts& ports) {
  m.settings = Settings{};
  ConfigReader r{m, ports, false, 0, {}, false, false, 0, 0, {}, {}, {}};
  DosHandle h = no_dos_handle;
  if (dos_open_read(config_file_name, h) != 0) {
    m.settings.config_missing = true;
  } else {
    std::uint8_t buf[4096];
    std::uint32_t got = 0;
    // A read error ends the file like its end does: the reader reports nothing.
    while (!r.ended && dos_read(h, buf, sizeof buf, got) == 0 && got > 0)
      feed_bytes(r, std::string_view(reinterpret_cast<const char*>(buf), got));
    dos_close(h);
    finish_file(r);
    // The reader reports nothing else; but a section without END has taken
    // every line after it, the kernel keys among them, and the errors that
    // follow would point elsewhere.
    if (r.in_aux_section) {
      const std::string n = std::to_string(r.aux_port);
      host_warning(m, "warning: QUILLON.CFG line " + std::to_string(r.aux_line) + ": the section AUX = " + n +
                          " has no END, so port " + n + " stays closed and every line after it was read as part "
                          "of the section");
    }
  }
  apply_switches(m.settings, switches);
  choose_kernel(m.settings, r);
}
