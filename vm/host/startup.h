// The main program of quillon: start-up order, the run, the shutdown order.
#pragma once

struct Machine;

int quillon_main(int argc, char** argv);

// The start-up steps after the configuration, in their order; each that
// takes a resource registers its shutdown step.
void image_setup(Machine& m);
void image_release(Machine& m);
