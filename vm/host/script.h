// Script mode and the transcript: quillon runs IPS programs from the shell.
//
// `quillon FILE -e TEXT`, or a program piped into standard input, types for
// the kernel: for each program file the line that includes it, under a
// reserved DOS name that the file slots map to the file, and each -e line
// or piped line as it stands. The kernel's output words tell the host each
// output line (code 69), which the transcript writes as UTF-8 text, and its
// error word tells it each error (code 70), which becomes a line
// "FILE:LINE: message" on standard error; the first error stops a script
// unless --keep-going, and ends the run with exit code 1.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/text.h"
#include "vm/console/key_script.h"

struct Machine;

// A program file of the command line, as the kernel names it.
struct ScriptFile {
  Text dos_name;          // the reserved name that the kernel includes
  std::string host_path;  // the file, as the command line gave it
  bool kernel_source = false;  // it holds brandle's keywords: a kernel source, no program
};

// Where a typed line of the script came from, for its error lines.
struct ScriptLine {
  std::string origin;  // "-e", "stdin", or the program file that the line includes
  int number = 0;      // its line number there; 0 for a line that includes a file
};

struct Transcript {
  std::FILE* to_stdout = nullptr;  // standard output, in script mode without a terminal
  std::FILE* to_file = nullptr;    // --transcript FILE
  std::string file_name;
  bool line_open = false;  // a part of a line is out, and the kernel has not yet ended it
  bool failed = false;  // a write to the file failed; reported once at the end
};

struct Script {
  bool active = false;      // script mode: program files, -e lines or a piped program
  bool keep_going = false;  // --keep-going
  std::vector<ScriptFile> files;
  std::vector<ScriptLine> lines;  // in the order they are typed
  std::vector<KeyScriptStep> keys;  // their keys, before the key script of --keys
  int errors = 0;
  Transcript transcript;
};

// The reserved DOS name of the n-th program file (from 1), in the drive's
// current directory, where no user file of that name is expected.
Text script_file_dos_name(std::size_t n);

// A program piped into standard input: far more than any program holds, and
// still a bound on what is read.
constexpr std::size_t piped_program_limit = 4 << 20;

// Fills the machine's script from the options and the program piped into standard input
// (none when empty): the program files and lines to type, and the
// transcript's sinks. Returns an empty text, or what is wrong (a line too
// long for the input area, a character outside code page 437, a transcript
// that cannot be written); the start then ends with exit code 2.
std::string script_prepare(Machine& m, const std::string& piped_program, bool transcript_to_stdout);

// After the start-up: the script's keys go before those of --keys.
void script_type(Machine& m);

// The host path that a DOS name of the kernel's open stands for, when it is
// a program file's reserved name; else empty.
std::string script_file_for(const Machine& m, const Text& dos_name);

// The end of the run: writes the last unfinished output line and closes the
// transcript; false with a message when it could not be written whole.
bool script_finish(Machine& m, std::string& error);
