#!/usr/bin/env bash
# The layers of quillon as the includes show them: only vm/backends reaches
# POSIX, curses and threads, the device models reach nothing above common/,
# and the subsystems no backend but the DOS services. Prints every include that crosses a layer; fails if there is one.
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
# Of the backends the subsystems reach only the DOS services (ips_dos);
# the terminal and the host threads they reach through the machine's hooks.
dos_headers=$(sed -nE 's/^add_library\(ips_dos STATIC (.*)\)$/\1/p' vm/backends/CMakeLists.txt | sed -E 's/\.cpp/\\.h/g; s/ +/|/g')
[ -n "$dos_headers" ] || report "no ips_dos library in vm/backends/CMakeLists.txt"
while IFS= read -r line; do
  report "subsystem above a backend other than the DOS services: $line"
done < <(grep -nE '^#include "vm/backends/' vm/core/* vm/console/* vm/serial/* | grep -vE "#include \"vm/backends/($dos_headers)\"")
exit $status
