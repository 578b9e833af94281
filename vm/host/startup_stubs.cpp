// Start-up steps of subsystems that have not landed yet: empty, and they
// register no shutdown step. Each owner removes its line with its own step.
#include "vm/host/files.h"

void file_table_init(Machine&) {}
