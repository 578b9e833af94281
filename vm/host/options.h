// This port's own command-line options (the DOS switches are in Settings).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

enum class PrintScreen { none, ips, full };

// What script mode types for the kernel, in command-line order: a program
// file, loaded as INCLUDE would, or a line of -e.
struct ScriptItem {
  bool is_file = false;
  std::string text;  // the host path of the file, or the line
};

struct HostOptions {
  bool headless = false;        // nothing drawn, the real keyboard not read
  std::uint64_t max_ticks = 0;  // 0: no limit
  std::string dump_image;       // file for the 65536 Image bytes at the end
  std::string dump_video;       // file for the 4000 video bytes at the end
  std::array<std::string, 4> com;  // --com1..--com4: the host line of each serial port, empty for none
  std::string keys_file;        // key script typed before any real keystroke; "-" standard input
  std::string kernel_file;      // host path of the kernel image, in place of QUILLON.CFG's choice
  PrintScreen print_screen = PrintScreen::none;  // the final screen as text on standard output
  bool until_idle = false;      // end once the key script is typed and the kernel idles
  std::string setup_dir;        // --setup: make this a working directory, run nothing
  std::vector<ScriptItem> script;  // program files and -e lines
  std::string transcript_file;     // --transcript: every output line of the kernel
  bool keep_going = false;         // --keep-going: an IPS error stops no script
  int input_start = -1;         // SCREEN address where the kernel's input begins; -1: its first cursor
  bool monitor = false;            // --monitor: the monitor is open before the first step
  std::vector<std::string> breaks;  // --break: words (names or addresses) that open the monitor when entered
  std::string trace_file;           // --trace: one line per executed word
  std::string trace_only;           // --trace-only: only inside this word and its callees
};

enum class OptionsVerdict { run, help, version, setup, bad };

struct ParsedCommandLine {
  OptionsVerdict verdict = OptionsVerdict::run;
  HostOptions options;
  std::vector<std::string> switches;  // every argument that is no option, for the DOS switches
  std::vector<std::string> unknown;   // of those, the ones that are no DOS switch and name no file
  std::vector<std::string> unknown_switches;  // of those, the ones like /WORD: no DOS switch quillon knows
  std::vector<std::string> extra_kernels;  // further file arguments after the one that names the kernel
  std::string error;                  // what was wrong, for a bad verdict
};

// True when the argument names an existing regular file.
bool names_a_file(const std::string& arg);
// True when it names a file of IPS program text, not a kernel image.
bool names_a_program(const std::string& arg);

// Takes the options out of the arguments (program name excluded). An option
// that takes a value takes the next argument or the text after "=". An
// argument that is neither a DOS switch nor an option and names a file (the
// test is names_a_file unless given) is a program file for script mode when
// it holds program text (names_a_program), else the kernel, as with
// --kernel. Any other argument that starts with "-" is an unknown option,
// and one that looks like a file name (a "/" or "\" after its first
// character, or ending in .BIN or .IPS) names no file: both are bad.
ParsedCommandLine parse_command_line(const std::vector<std::string>& args,
                                     bool (*is_file)(const std::string&) = names_a_file,
                                     bool (*is_program)(const std::string&) = names_a_program);

// True for the six DOS switches, in any letter case.
bool is_dos_switch(const std::string& arg);

// An address as the user writes it, on the command line and in the
// monitor: decimal, 0x hex or IPS's #hex, at most 0xFFFF.
bool parse_address(const std::string& text, std::uint16_t& a);

// The usage text of --help, with the option table.
extern const char* const quillon_help_text;
extern const char* const quillon_version_line;
