#include "vm/host/script.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/utf8.h"
#include "vm/devices/cp437.h"
#include "vm/devices/pc_keys.h"
#include "vm/host/screen_text.h"
#include "vm/host/host.h"
#include "vm/machine.h"

namespace {

// The input area holds 512 characters, but the cursor after the 512th
// stands at the top of the screen, where Enter submits nothing.
constexpr std::size_t longest_typed_line = 511;

// brandle's own keywords: a file with one of them is a kernel's source.
bool holds_brandle_keywords(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  for (std::string word; in >> word;)
    if (word == "RCODE" || word == ":MACRO" || word == ":PRIOR" || word == ":HPRI" || word == "!$H") return true;
  return false;
}

std::string where(const ScriptLine& l) {
  return l.number > 0 ? l.origin + ":" + std::to_string(l.number) : l.origin;
}

// The line as keys, then Enter; an empty text, or what is wrong with it.
std::string type_line(const std::string& text, const ScriptLine& from, std::vector<KeyScriptStep>& steps) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size();) {
    char32_t u = 0;
    const std::size_t n = utf8_decode(text, i, u);
    if (n == 0 || n == utf8_short) return where(from) + ": the line is not UTF-8";
    i += n;
    // A tab or another control character would be typed as the key it is;
    // the kernel's text wants a blank there.
    int code = u < 0x20 ? ' ' : cp437_from_unicode(u);
    if (code < 0) return where(from) + ": " + cp437_missing(text.substr(i - n, n), u);
    steps.push_back({pc_char_key(static_cast<std::uint8_t>(code))});
    ++count;
  }
  if (count > longest_typed_line)
    return where(from) + ": the line is " + std::to_string(count) + " characters long, more than the " +
           std::to_string(longest_typed_line) + " that the input area takes";
  steps.push_back({pc_special_key(SpecialKey::enter)});
  return "";
}

void write_out(Transcript& t, const std::string& text) {
  if (t.to_stdout) std::fwrite(text.data(), 1, text.size(), t.to_stdout);
  if (t.to_file && std::fwrite(text.data(), 1, text.size(), t.to_file) != text.size()) t.failed = true;
}

Text image_text(const Machine& m, Cell a, Cell n) {
  Text s;
  for (Cell i = 0; i < n; ++i) s += static_cast<char>(m.image.bytes[static_cast<Addr>(a + i)]);
  return s;
}

// An error line goes where the user reads it: standard error, or after the
// window while the terminal shows the machine.
void report(Machine& m, const std::string& line) {
  if (m.warnings.hold) {
    m.warnings.held += line + "\n";
    return;
  }
  if (m.host->script.transcript.to_stdout) std::fflush(m.host->script.transcript.to_stdout);
  std::fputs((line + "\n").c_str(), stderr);
}

}  // namespace

Text script_file_dos_name(std::size_t n) { return "$ARG" + std::to_string(n) + ".IPS"; }

std::string script_prepare(Machine& m, const std::string& piped_program, bool transcript_to_stdout) {
  Script& s = m.host->script;
  const HostOptions& o = m.host->options;
  s.active = !piped_program.empty() || !o.script.empty();
  s.keep_going = o.keep_going;
  std::vector<KeyScriptStep> steps;
  int e_lines = 0;
  for (const ScriptItem& item : o.script) {
    std::string error;
    if (item.is_file) {
      ScriptFile f{script_file_dos_name(s.files.size() + 1), item.text, holds_brandle_keywords(item.text)};
      s.lines.push_back({item.text, 0});
      error = type_line("S\" " + f.dos_name + " \" INCLUDE", s.lines.back(), steps);
      s.files.push_back(std::move(f));
    } else {
      s.lines.push_back({"-e", ++e_lines});
      error = type_line(item.text, s.lines.back(), steps);
    }
    if (!error.empty()) return error;
  }
  if (!piped_program.empty()) {
    std::istringstream in(piped_program);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.find_first_not_of(" \t\r\f") == std::string::npos) continue;
      s.lines.push_back({"stdin", number});
      if (std::string fault = type_line(line, s.lines.back(), steps); !fault.empty()) return fault;
    }
  }
  s.keys = std::move(steps);
  Transcript& t = s.transcript;
  if (transcript_to_stdout) t.to_stdout = stdout;
  if (!o.transcript_file.empty()) {
    t.file_name = o.transcript_file;
    t.to_file = std::fopen(o.transcript_file.c_str(), "wb");
    if (!t.to_file) return "cannot write the transcript " + o.transcript_file + ": " + std::strerror(errno);
  }
  return "";
}

void script_type(Machine& m) {
  KeyScript& keys = m.keyboard.typing.script;
  keys.steps.insert(keys.steps.begin(), m.host->script.keys.begin(), m.host->script.keys.end());
  m.host->script.keys.clear();
}

std::string script_file_for(const Machine& m, const Text& dos_name) {
  const Text name = upper_case(trim(dos_name));
  for (const ScriptFile& f : m.host->script.files)
    if (name == f.dos_name) return f.host_path;
  return "";
}

bool script_finish(Machine& m, std::string& error) {
  Transcript& t = m.host->script.transcript;
  if (t.line_open) write_out(t, "\n");
  t.line_open = false;
  if (t.to_stdout) std::fflush(t.to_stdout);
  if (t.to_file && std::fclose(t.to_file) != 0) t.failed = true;
  t.to_file = nullptr;
  t.to_stdout = nullptr;
  if (t.failed) error = "cannot write the whole transcript " + t.file_name + ": " + std::strerror(errno);
  return !t.failed;
}

// The kernel's output: a part of a line (f = 0) or the end of one (f = 1).
// The host reads the text as the window does, outside the machine's
// accesses, so the kernel's timing stays as it was.
void prim_output_line(Machine& m) {
  const Cell ends = ps_pop(m.image);
  const Cell n = ps_pop(m.image);
  const Cell a = ps_pop(m.image);
  Transcript& t = m.host->script.transcript;
  if (!t.to_stdout && !t.to_file) return;
  std::string part;
  for (Cell i = 0; i < n; ++i) append_utf8(part, screen_glyph(m.image.bytes[static_cast<Addr>(a + i)] & 0x7F));
  // The part goes out at once; only whether a line is open is kept.
  write_out(t, part);
  if (!part.empty()) t.line_open = true;
  if (ends & 1) {
    write_out(t, "\n");
    t.line_open = false;
    // Each line as it ends, so it keeps its place among the error lines of
    // standard error.
    if (t.to_stdout) std::fflush(t.to_stdout);
  }
}

// The kernel's error: the message it shows, and the file and line of an
// included line (no name and line 0 for typed input).
void prim_error_report(Machine& m) {
  const Cell line = ps_pop(m.image);
  const Cell name_n = ps_pop(m.image);
  const Cell name_a = ps_pop(m.image);
  const Cell msg_n = ps_pop(m.image);
  const Cell msg_a = ps_pop(m.image);
  Script& s = m.host->script;
  if (!s.active) return;
  // In a terminal the lines that the user types after the script are the
  // session's own: their errors are on the screen, and count for nothing.
  if (m.host->front_end.terminal && !m.keyboard.typing.last_line_from_script) return;
  Text message = trim_right(image_text(m, msg_a, msg_n > 255 ? 255 : msg_n));
  std::string place;
  if (name_n > 0) {
    const Text name = image_text(m, name_a, name_n > 255 ? 255 : name_n);
    place = script_file_for(m, name);
    for (const ScriptFile& f : s.files)
      if (f.host_path == place && f.kernel_source)
        message += " (" + place + " is a kernel source for brandle, no program: \"brandle " + place +
                   "\" compiles it into a kernel image)";
    if (place.empty()) place = name;
    place += ":" + std::to_string(line);
  } else {
    const std::size_t sent = m.keyboard.typing.script_lines_sent;
    place = sent >= 1 && sent <= s.lines.size() ? where(s.lines[sent - 1]) : "typed input";
  }
  report(m, place + ": " + message);
  ++s.errors;
  // Nothing after the first error runs: the lines not yet typed are dropped,
  // and the kernel, back at its next line, ends a run without a terminal.
  if (!s.keep_going) {
    KeyScript& keys = m.keyboard.typing.script;
    keys.next = keys.steps.size();
  }
}
