#!/usr/bin/env bash
# The layers of quillon as the includes show them: only vm/backends reaches
# POSIX, curses and threads, and the device models reach nothing above
# common/. Prints every include that crosses a layer; fails if there is one.
set -u
root=$1
host_headers='unistd\.h|fcntl\.h|poll\.h|pthread\.h|termios\.h|dirent\.h|spawn\.h|netdb\.h|curses\.h|term\.h|signal\.h|csignal|sys/[a-z_]+\.h|netinet/[a-z_]+\.h|arpa/[a-z_]+\.h|thread|mutex|shared_mutex|condition_variable|future'
status=0
report() {
  echo "$1"
  status=1
}
cd "$root" || exit 2
while IFS= read -r line; do
  report "host call outside vm/backends: $line"
done < <(grep -nE "^#include <($host_headers)>" vm/*.h vm/core/* vm/console/* vm/serial/* vm/host/* vm/devices/*)
while IFS= read -r line; do
  report "device model above common/: $line"
done < <(grep -nE '^#include "' vm/devices/* | grep -vE '#include "(common|vm/devices)/')
exit $status
