// brandle [--no-wait] SOURCE: compiles an IPS-X source into SOURCE.BIN and
// SOURCE.LOG beside it.
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "xcomp/driver.h"

namespace {

void print_usage() {
  std::puts("Usage: brandle <filename>\n"
            "       brandle [--no-wait] [--] <filename>\n"
            "Compiles the IPS-X source <filename> into a kernel image and a listing\n"
            "beside it: the file name up to its first '.' followed by .BIN and .LOG\n"
            "(src/KERNEL.IPS writes src/KERNEL.BIN and src/KERNEL.LOG).\n"
            "Ends with exit code 0 after success and 1 after an error; SIGTERM, SIGHUP\n"
            "and Ctrl-C remove the files being written and end it as the signal does\n"
            "(143, 129, 130). Where standard input and output are both a terminal it\n"
            "first waits for Enter.\n"
            "A message about a place in the source is followed on standard error by\n"
            "FILE:LINE:COLUMN: and that source line.\n"
            "  --no-wait           never wait for Enter\n"
            "  -h, --help          show this text\n"
            "  -V, -v, --version   show the version");
}

// The console stays open until Enter; end of input (Ctrl-D) also ends the
// wait, and then the line that waited still gets its end.
void wait_for_enter(bool line_open) {
  int ch;
  do ch = std::getchar();
  while (ch != '\n' && ch != EOF);
  if (ch == EOF && line_open) std::putchar('\n');
}

}  // namespace

int main(int argc, char** argv) {
  // Options stand before the file name; the first other argument is the
  // file name and everything after it is ignored.
  bool no_wait = false;
  int first = 1;
  for (; first < argc; ++first) {
    const std::string_view arg = argv[first];
    // The short forms are quillon's; any other name with one dash is a file.
    const bool short_option = arg == "-h" || arg == "-V" || arg == "-v";
    if (arg.substr(0, 2) != "--" && !short_option) break;
    if (arg == "--") {
      ++first;
      break;
    }
    if (arg == "--help" || arg == "-h") {
      print_usage();
      return 0;
    }
    if (arg == "--version" || arg == "-V" || arg == "-v") {
      std::printf("brandle %s\n", brandle_version.data());
      return 0;
    }
    if (arg == "--no-wait") {
      no_wait = true;
      continue;
    }
    std::fprintf(stderr, "brandle: %s is no option of brandle (see \"brandle --help\")\n", argv[first]);
    return 1;
  }
  const char* file_name = first < argc ? argv[first] : "";
  remove_outputs_on_signals();
  const RunResult result = run_brandle(file_name, stdout, stderr);
  // Only a person at a terminal can answer the wait; a build or a redirected
  // output would look hung.
  if (!no_wait && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    std::fflush(stdout);
    wait_for_enter(result.exit_code == 0);
  } else if (result.exit_code == 0) {
    std::putchar('\n');
  }
  return result.exit_code;
}
