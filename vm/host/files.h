// The file slot table: 100 open DOS files, slot numbers 1 to 100.
#pragma once

struct Machine;

struct FileTable {};

// Start-up step: marks all 100 slots empty; registers file_table_exit.
void file_table_init(Machine& m);
