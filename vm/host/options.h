// This port's own command-line options (the DOS switches are in Settings).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct HostOptions {
  bool headless = false;        // nothing drawn, the real keyboard not read
  std::uint64_t max_ticks = 0;  // 0: no limit
  std::string dump_image;       // file for the 65536 Image bytes at the end
  std::string dump_video;       // file for the 4000 video bytes at the end
  std::array<std::string, 4> com;  // --com1..--com4: the host line of each serial port, empty for none
  std::string keys_file;        // key script typed before any real keystroke
};

enum class OptionsVerdict { run, help, version, bad };

struct ParsedCommandLine {
  OptionsVerdict verdict = OptionsVerdict::run;
  HostOptions options;
  std::vector<std::string> switches;  // every other argument, for the DOS switches
  std::vector<std::string> unknown;   // of those, the ones that look like our options: "--..."
  std::string error;                  // what was wrong, for a bad verdict
};

// Takes the options out of the arguments (program name excluded). An option
// that takes a value takes the next argument or the text after "=".
ParsedCommandLine parse_command_line(const std::vector<std::string>& args);

// The usage text of --help, with the option table.
extern const char* const quillon_help_text;
extern const char* const quillon_version_line;
