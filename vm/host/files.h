// The file slot table: 100 open DOS files, slot numbers 1 to 100.
#pragma once

struct Machine;

struct FileTable {};
