// The configuration reader: QUILLON.CFG, then the DOS switches of the command line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "vm/serial/serial.h"

struct Machine;

// How the reader reaches the serial driver's ports; tests put in their own.
struct ConfigPorts {
  PortRecord* (*record)(Machine& m, int n) = port_record;
  void (*open)(Machine& m, int n) = port_open;
};

// Resets m.settings to the defaults, reads "QUILLON.CFG" of the current
// directory (a file that cannot be opened sets config_missing), then the
// switches, opens the serial ports that the file's sections close with END
// and chooses kernel_path. Reports nothing to the user.
void read_configuration(Machine& m, const std::vector<std::string>& switches, const ConfigPorts& ports = {});

// The same on the bytes of a configuration file held in memory.
void read_configuration_text(Machine& m, std::string_view file_bytes, const std::vector<std::string>& switches,
                             const ConfigPorts& ports = {});

struct ConfigLine {
  Text key;
  Text value;
  Text value_as_written;  // before upper_case, for messages
};

// Cuts the comment, squeezes blanks, splits at the first "=", upper-cases both.
ConfigLine split_config_line(std::string_view line);

// "#" and hex digits, or a signed decimal or "$"-hex integer of 32 bits; the
// low 16 bits. Anything else gives 0.
std::uint16_t parse_number(std::string_view s);
std::uint8_t parse_small_number(std::string_view s);
// A decimal real with optional point and exponent; anything else gives 0.0.
double parse_real(std::string_view s);
