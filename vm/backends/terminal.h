// The terminal front end: the 80 x 25 video memory shown on a text terminal
// and the terminal's keyboard read as PC keystrokes. This is the one place
// that uses curses.
//
// The display is refreshed from video memory, at most 60 times a second, and
// only the cells that changed are sent. PC colours 0-15 map onto the
// terminal's 16 colours (8 colours and bold where it has only 8), code page
// 437 shows as Unicode (or as ASCII when the locale is not UTF-8, or when
// the terminal draws box characters double width). A terminal smaller than
// 80 x 25 shows a notice instead; larger ones show the screen at the top left.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vm/backends/event_wait.h"
#include "vm/devices/key_buffer.h"

struct Terminal;

// Whether standard input and output are a terminal that terminfo knows;
// when not, `error` says why.
bool terminal_usable(std::string& error);

// Takes the terminal over (alternate screen, no echo, keypad keys, meta
// sends escape). Null, with `error`, when that fails.
Terminal* terminal_start(std::string& error);

// Shows video memory (4000 bytes: character, attribute, row by row), at
// most once a frame unless `at_once`.
void terminal_show(Terminal& t, const std::uint8_t* video, bool cursor_visible, Nanos now, bool at_once = false);

// Reads the keys typed since the last call. False once the terminal has gone
// (hang-up, end of input, a read error); it is then not read again.
bool terminal_read_keys(Terminal& t, Nanos now, std::vector<PcKey>& keys);

// Waits up to ms milliseconds for the terminal to send something; true when
// it has (or has gone, which the next read finds).
bool terminal_wait_input(Terminal& t, int ms);

// Lends the terminal to another program (a host command): the normal screen
// and modes while it runs; resume takes it back and draws every cell anew.
void terminal_suspend(Terminal& t);
// While the terminal is lent: writes the line `note` and a prompt, then
// waits for one key (which is taken, not typed) so that the command's output
// can be read. Keys typed while the command ran, and not read by it, do not
// end the pause: they are kept and read as typed keys afterwards. Returns
// early on a stop signal or when the terminal goes.
void terminal_pause(Terminal& t, const std::string& note);
void terminal_resume(Terminal& t);

// Gives the terminal back as it was; returns the warnings to show the user
// after, one line each (none when there are none).
std::vector<std::string> terminal_stop(Terminal* t);
