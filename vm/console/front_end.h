// The host side of the console: what the PC's BIOS and display hardware do.
//
// Once a tick, at the start of the line editor, the front end moves new
// keystrokes into the BIOS keyboard buffer (first those of a key script,
// then those typed on the terminal) and shows video memory on the terminal.
// It also turns Ctrl-C, SIGTERM, SIGHUP and a lost terminal into an orderly
// end of the machine.
#pragma once

#include <deque>
#include <string>

#include "vm/devices/key_buffer.h"
#include "vm/backends/key_script.h"

struct Machine;
struct Terminal;

struct FrontEnd {
  KeyScript script;          // typed before any keystroke of the terminal
  std::deque<PcKey> typed;   // terminal keystrokes not yet in the buffer
  Terminal* terminal = nullptr;
  int exit_code = 0;         // 255 after Ctrl-C, as after Ctrl-Break on the PC
};

// Before the start-up: reads the key script named by --keys and, unless
// headless, checks the terminal. False with a message naming the fault; the
// program then ends with exit code 2.
bool front_end_prepare(Machine& m, std::string& error);

// Start-up, right after console_init: catches Ctrl-C and the other signals
// and, unless headless or without a terminal, takes over the terminal.
// console_exit calls front_end_exit before it writes the credit lines.
// False with a message when the terminal cannot be taken over; the program
// then ends with exit code 2.
bool front_end_start(Machine& m, std::string& error);

// Once a tick, from edit_keys.
void front_end_tick(Machine& m);

// The machine is about to end by itself (Alt-X): a Ctrl-C now need not
// force the shutdown.
void front_end_stopping(Machine& m);

// In the console's exit step: gives the terminal back, so that the credit
// lines and any run-time error line appear on the restored terminal.
void front_end_exit(Machine& m);
