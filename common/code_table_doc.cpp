// Writes docs/codes.md from the code list.
#include <cstdio>

#include "common/code_table.h"

int main() {
  std::fputs(code_table_markdown().c_str(), stdout);
  return 0;
}
