// The monitor: looks inside the running kernel by the names of its words.
//
// It stops the machine at a step boundary (before the word at ip runs) when
// asked to (--monitor), on a breakpoint (the word is entered), after a step
// command or at a write to the watched cell, shows ip and wp with the word
// each lies in, both stacks, the definition around ip and memory, and takes
// commands. It reads the Image directly, never through the access hook, and
// writes nothing into it. The trace writes one line per executed word.
//
// Names come from the kernel itself where it has told the monitor its name
// table by code 75 debug-info, and from the .LOG listing beside the kernel
// image, used only when its hex dump holds the bytes that were loaded;
// without either the monitor shows addresses and the name codes of the
// headers, and says why.
//
// With a terminal the monitor draws over the window (video memory, which
// it puts back as it was when the machine runs on) and takes keys, one a
// command; headless it writes its display to standard error. Either way it
// takes the key script's lines first while it is open. The monitor key
// (Ctrl-], {Monitor}) opens it at the next step boundary.
//
// While any of these is active the machine runs on the monitor's stepping
// path (Interp::stepping_path), one interpreter_step at a time; without
// them the fast loop runs untouched.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "vm/core/image.h"
#include "vm/devices/key_buffer.h"
#include "vm/devices/memory.h"

struct Machine;
struct HostOptions;

// Names of the listing: code field address -> name.
using WordNames = std::map<Addr, std::string>;

// Reads a .LOG listing's text: the hex dump into `dump` (address -> byte),
// the symbol lines ("#PPPP  #WWWW  [NAME]") into `names`.
void parse_listing(const std::string& text, std::map<Addr, std::uint8_t>& dump, WordNames& names);

// The listing beside a kernel file: the same path with the extension .LOG in
// any letter case; empty when there is none.
std::string listing_beside(const std::string& kernel_path);

// The record that a kernel registers with code 75 debug-info ( a -- ),
// cells from a, copied when the code runs:
//   +0  layout: 1
//   +2  the parameter stack's empty value   +4  its lowest cell
//   +6  the return stack's empty value      +8  its lowest cell
//   +10 the address of the cell that holds the name table's newest part (0:
//       none). A part is a cell with the address of the older part (0 ends),
//       then names, each a count byte and its characters, up to a count of 0.
//   +12 the same for the kernel's $ names, each kept without its leading $
//   +14 the address of the cell that holds where the session's words begin
//       (0: none); a header at or above it has its name just before it
//   +16 +18 the name-code state a name starts from (z, then y, as code 46
//       takes them): the monitor finds each table name's word by its code
struct DebugInfo {
  bool registered = false;
  Cell layout = 0;
  Addr ps_empty = PS_EMPTY, ps_lowest = 0;
  Addr rs_empty = RS_EMPTY, rs_lowest = 0;
  Addr name_table_cell = 0, dollar_table_cell = 0;
  Addr session_cell = 0;
  Cell state_z = 0, state_y = 0;
};
constexpr Cell debug_info_layout = 1;

enum class MonitorRun {
  free,   // nothing to stop at: run until a breakpoint or the watch
  into,   // stop before the next step
  over,   // stop once the return stack is back at `depth_rs`
  out,    // stop once the return stack is above `depth_rs`
};

struct Monitor {
  bool wanted = false;  // any of the options: the stepping path runs
  WordNames names;           // the listing's, with the kernel's own over them
  WordNames listing_names;   // the listing's alone
  std::string names_why;  // why there are no names, when there are none
  bool names_read = false;
  DebugInfo debug;        // what the kernel registered with code 75
  Cell names_latest = 0;  // DICT_LATEST when the names were last gathered
  bool names_stale = true;  // the kernel's names are to be gathered again
  std::vector<std::string> break_words;  // as given, resolved when the names are read
  std::vector<std::string> break_pending;  // names not defined yet: resolved once they are
  std::vector<Addr> breaks;
  bool watching = false;
  Addr watch = 0;
  std::uint8_t watch_was[2] = {0, 0};
  bool watch_written = false;  // a write of this step reached the watched cell
  bool watch_hit = false;  // the last step wrote the watched cell
  void (*window_hook)(void* ctx, Addr a, std::uint8_t b) = nullptr;  // the screen hook while watching
  void* window_ctx = nullptr;
  // Over the window: the screen it covers, and what its rows show.
  std::array<std::uint8_t, video_bytes> covered{};
  bool covered_cursor = false;
  std::string typed;  // the command being typed (after a key that takes an argument)
  std::string reply;  // the last command's answer
  MonitorRun run = MonitorRun::free;
  Addr depth_rs = 0;
  bool open_first = false;  // --monitor: open before the first step
  std::string why;          // why the monitor opened
  // The trace.
  std::FILE* trace = nullptr;
  std::string trace_path;
  std::vector<char> trace_buffer;
  bool tracing = false;       // the trace writes lines (t turns it on and off)
  bool trace_only = false;    // only inside trace_word
  std::string trace_word_given;
  Addr trace_word = 0;
  bool inside = false;        // inside trace_word's run
  Addr inside_rs = 0;         // the return stack when trace_word was entered
  // Outside trace_word the fast loop runs, with the code table's enter
  // routine in the hands of the monitor, which catches the word's entry.
  void (*plain_enter)(Machine& m) = nullptr;
  bool closed = false;        // the monitor's input has ended: it opens no more
  // The page's Worker cannot wait for keys: there the monitor holds, staying
  // open over the window while the stepping path returns, and the page
  // hands it its keys (monitor_window_keys).
  bool holds = false;
  bool open = false;     // held open: the machine stands still, no tick runs
  bool resumes = false;  // the step it stopped before runs next, without a stop
};

// Takes the monitor's options; on a fault (a trace file that cannot be
// written) returns the message. Installs the stepping path when any is given.
std::string monitor_prepare(Machine& m);

// Ends the trace: its buffer written out, the file closed; false with the
// message when that fails.
bool monitor_finish(Machine& m, std::string& error);

// The stepping path (Interp::stepping_path).
bool monitor_stepping_path(Machine& m);

// The name of the word whose code field is at cfa, or "#HHHH" with the
// header's name code when the listing has none.
std::string word_name(const Machine& m, Addr cfa);

// The display, as text: registers, stacks, the definition around ip.
std::string monitor_display(const Machine& m);

// Runs one text command ("s", "b NAME", ...); returns true when the
// monitor closes and the machine runs on.
bool monitor_command(Machine& m, const std::string& line, std::string& reply);

// The monitor that holds (the page's): whether it is open over the window,
// and the keys typed since the last call, one a command, with the key
// script's lines first. True once the machine runs on (the window is back
// as it was); the stepping path then runs the step it stopped before.
bool monitor_is_open(const Machine& m);
bool monitor_window_keys(Machine& m, const std::vector<PcKey>& keys);
