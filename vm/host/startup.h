// The main program of quillon: start-up order, the run, the shutdown order.
#pragma once

#include <string>
#include <vector>

struct Machine;

int quillon_main(int argc, char** argv);

// Runs the start-up steps in their fixed order; each step that takes a
// resource registers its shutdown step in the exit chain.
void start_up(Machine& m, const std::vector<std::string>& switches);

// Start-up step 7 and its shutdown step.
void image_setup(Machine& m);
void image_release(Machine& m);
// Start-up step 9: the empty key-macro list.
void macro_list_setup(Machine& m);

// Writes the dumps that the options ask for; a file that cannot be written
// ends the program with a disk write error.
void write_dumps(Machine& m);
