// Key scripts: keystrokes typed from a file (--keys FILE), before any
// keystroke of the real keyboard, at the kernel's pace (vm/console/typing.h).
//
// The file is UTF-8 text, typed in order: each character as its code (code
// page 437 for non-ASCII), a line feed as Enter, carriage returns ignored.
// Braces name keys: {Enter} {Esc} {Tab} {Bksp} {Left} {Right} {Up} {Down}
// {Home} {End} {PgUp} {PgDn} {Ins} {Del} {F1}..{F12} {Alt-A}..{Alt-Z}
// {Alt-0}..{Alt-9} {Interrupt} {Monitor}; {scan:HH} is an extended key with scan code HH (hex),
// {char:HH} the character code HH, {wait:N} N ticks that pass before the
// next key, and {{ a "{".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vm/devices/key_buffer.h"

// The interrupt key, Ctrl-G. Where the kernel has an abort vector it never
// waits: it raises the machine's interrupt at once; without one it is
// typed as any other key (vm/console/typing.h).
constexpr PcKey interrupt_key{0x07, 0x22};

// The monitor key, Ctrl-] (0x1D, which the terminal also sends for Ctrl-5):
// the host's own, never typed; it opens the monitor (vm/host/monitor.h).
constexpr std::uint8_t monitor_char = 0x1D;

struct KeyScriptStep {
  PcKey key;
  std::uint32_t wait_ticks = 0;  // not 0: a pause instead of a key
  bool interrupt = false;        // the interrupt key (Ctrl-G), which need not wait for the kernel
  bool monitor = false;          // the monitor key, which goes in as the interrupt key does
};

struct KeyScript {
  std::vector<KeyScriptStep> steps;
  std::size_t next = 0;  // the first step not yet done
};

// Parses a script; on a fault returns false with a message that names the
// line and what is wrong.
bool parse_key_script(std::string_view text, KeyScript& script, std::string& error);

inline bool key_script_done(const KeyScript& s) { return s.next >= s.steps.size(); }
