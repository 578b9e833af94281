// The configuration reader: QUILLON.CFG, then the DOS switches of the command line.
#pragma once

#include <string>
#include <vector>

#include "common/text.h"

struct Machine;

// Reads "QUILLON.CFG" of the current directory and then the switches into
// m.settings, opens the serial ports its sections configure, sets kernel_path.
void read_configuration(Machine& m, const std::vector<std::string>& args);
