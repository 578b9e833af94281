// The monitor: looks inside the running kernel by the names of its words.
//
// It stops the machine at a step boundary (before the word at ip runs) when
// asked to (--monitor), on a breakpoint (the word is entered), after a step
// command or at a write to the watched cell, shows ip and wp with the word
// each lies in, both stacks, the definition around ip and memory, and takes
// commands. It reads the Image directly, never through the access hook, and
// writes nothing into it. The trace writes one line per executed word.
//
// Names come from the .LOG listing beside the kernel image, used only when
// its hex dump holds the bytes that were loaded; without it the monitor
// shows addresses and the name codes of the headers, and says why.
//
// While any of these is active the machine runs on the monitor's stepping
// path (Interp::stepping_path), one interpreter_step at a time; without
// them the fast loop runs untouched.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "vm/core/image.h"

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

enum class MonitorRun {
  free,   // nothing to stop at: run until a breakpoint or the watch
  into,   // stop before the next step
  over,   // stop once the return stack is back at `depth_rs`
  out,    // stop once the return stack is above `depth_rs`
};

struct Monitor {
  bool wanted = false;  // any of the options: the stepping path runs
  WordNames names;
  std::string names_why;  // why there are no names, when there are none
  bool names_read = false;
  std::vector<std::string> break_words;  // as given, resolved when the names are read
  std::vector<Addr> breaks;
  bool watching = false;
  Addr watch = 0;
  std::uint8_t watch_was[2] = {0, 0};
  bool watch_hit = false;  // the last step changed the watched cell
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
  bool closed = false;        // the monitor's input has ended: it opens no more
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
