// The screen as UTF-8 text, for --print-screen.
#pragma once

#include <string>

#include "vm/host/options.h"

struct Machine;

// The IPS screen (16 rows of 64 characters, the inverse bit dropped as the
// window drops it) or the whole 80 x 25 text screen, one line per row, each
// row without its trailing blanks; characters in code page 437.
std::string screen_text(Machine& m, PrintScreen which);
