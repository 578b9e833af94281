// The kernel file: found as the options and QUILLON.CFG name it, loaded into
// the Image at the interpreter's start, and the advice to the user when it
// cannot be opened or cannot be what they meant. quillon and the page load
// through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vm/core/interp.h"

struct Machine;

// Interpreter start: loads the kernel named by the options or QUILLON.CFG,
// binds the codes, sets ip to BOOT_ADDR, resets the editor and feed, sets
// the clock if asked. A kernel that cannot be opened or read ends the
// program with a run-time error that says what to do.
void load_kernel_and_bind(Machine& m, void (*bind)(CodeTable&));

// Before the window covers standard error: a word about a kernel file that
// is empty, longer than the Image, or looks like a source. The load goes on
// as it is.
void warn_of_kernel_file(Machine& m);

// Text with line ends (printable characters, tabs, form feeds and Ctrl-Z,
// UTF-8 or code page 437 beyond ASCII), as a source or a program is and a
// kernel image (code fields, links, zero bytes) never is.
bool looks_like_source(const std::uint8_t* bytes, std::size_t n);
// The warning about a kernel file that looks like that.
std::string source_kernel_warning(const std::string& name);
