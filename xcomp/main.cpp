// brandle SOURCE: compiles an IPS-X source into SOURCE.BIN and SOURCE.LOG.
#include <cstdio>
#include <cstring>

#include "xcomp/driver.h"

namespace {

void print_usage() {
  std::puts("Usage: brandle <filename>\n"
            "Compiles the IPS-X source <filename> into a kernel image and a listing:\n"
            "the name up to its first '.' followed by .BIN and by .LOG.\n"
            "Ends with exit code 0 after success and 1 after an error, once Enter is\n"
            "pressed (or standard input reaches its end).\n"
            "  --help     show this text\n"
            "  --version  show the version");
}

// The console stays open until Enter; end of input (a file, a pipe or
// /dev/null) ends the wait at once, so scripted builds never hang.
void wait_for_enter() {
  int ch;
  do ch = std::getchar();
  while (ch != '\n' && ch != EOF);
}

}  // namespace

int main(int argc, char** argv) {
  const char* first = argc > 1 ? argv[1] : "";
  if (std::strcmp(first, "--help") == 0) {
    print_usage();
    return 0;
  }
  if (std::strcmp(first, "--version") == 0) {
    std::printf("brandle %s\n", brandle_version.data());
    return 0;
  }
  const RunResult result = run_brandle(first, stdout);
  std::fflush(stdout);
  wait_for_enter();
  return result.exit_code;
}
