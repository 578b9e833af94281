// The host side of the console: what the PC's BIOS and display hardware do.
//
// Once a tick, at the start of the line editor, the front end takes new
// keystrokes from the terminal into the typing queue, from which the editor
// hands them (after those of a key script) to the BIOS keyboard buffer at
// the kernel's pace (vm/console/typing.h), and shows video memory on the
// terminal.
// Alt-X typed at the terminal does not wait behind other keys: it ends the
// machine at once. Nor does the interrupt key, Ctrl-G, while the kernel has
// an abort vector, nor the monitor key, Ctrl-]: the terminal sends them as
// signals, so they reach a loop that never ticks.
// It also turns Ctrl-C, SIGTERM, SIGHUP and a lost terminal into an orderly
// end of the machine.
#pragma once

#include <string>
#include <vector>

#include "vm/devices/key_buffer.h"

struct KeyScript;
struct Machine;
struct Terminal;

struct FrontEnd {
  Terminal* terminal = nullptr;
  int exit_code = 0;  // 255 after Ctrl-C, as after Ctrl-Break on the PC
  bool screen_shown = false;  // a terminal or the page shows the screen and gives it its keys
};

// The first thing quillon does: catches Ctrl-C, SIGTERM and SIGHUP, so that
// they end every phase through the shutdown, the reads of the start-up
// (key script, QUILLON.CFG, the kernel) included.
void front_end_catch_signals(Machine& m);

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

// Once a tick, from edit_keys (through the machine's front-end hooks).
void front_end_tick(Machine& m);

// While the monitor is open over the window and the machine stands still:
// shows video memory and waits a little for keys. False once the machine
// is to end (Alt-X, Ctrl-C, a lost terminal) or where there is no terminal.
bool front_end_monitor_keys(Machine& m, std::vector<PcKey>& keys);
// The monitor has put the window back: it is shown at once, as a loop that
// never ticks would not show it.
void front_end_show(Machine& m);

// The machine is about to end by itself (Alt-X): a Ctrl-C now need not
// force the shutdown.
void front_end_stopping(Machine& m);

// In the console's exit step: gives the terminal back, so that the credit
// lines and any run-time error line appear on the restored terminal.
void front_end_exit(Machine& m);

// Reads and parses the key script at path; the message names the file too.
bool load_key_script(const std::string& path, KeyScript& script, std::string& error);
