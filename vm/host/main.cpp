/*
 * Hands the arguments to quillon_main and returns its exit code.
 */
#include "vm/host/startup.h"

int main(int argc, char** argv) { return quillon_main(argc, argv); }
