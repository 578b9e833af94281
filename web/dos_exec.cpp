// DOS EXEC in a browser: a page has no shell, so a command runs nothing.
// The page says so; the kernel's command word still gets its 1.
#include "vm/backends/dos_exec.h"

#include "web/page_link.h"

std::vector<std::string> exec_arguments(const Text& command_tail) {
  if (command_tail.empty()) return {};
  return {command_tail};
}

int dos_exec(const Text& program, const Text& command_tail, int* wait_status) {
  const std::string notice = "Commands cannot run in a browser: " + program + " " + command_tail + " was not run.";
  page_notice(notice.c_str());
  if (wait_status) *wait_status = 0;
  return 0;
}

ExecEnding exec_ending(int wait_status) { return ExecEnding{false, wait_status, ""}; }
