#!/usr/bin/env bash
# The layers of quillon as the includes show them (docs/architecture.md):
# only vm/backends reaches POSIX, curses and threads; each layer includes
# only its own headers and those of the layers below it, and the subsystems'
# sources also the machine record (vm/*.h); the machine record includes no
# host record and no backend but the DOS services. Prints every include
# that crosses a layer; fails if there is one.
#
#   check_includes.sh ROOT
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
done < <(grep -nE "^#include <($host_headers)>" vm/*.h vm/core/* vm/console/* vm/serial/* vm/host/* vm/devices/* 2>/dev/null)

# Of the backends the layers above the devices reach only the DOS services
# (ips_dos); the terminal and the host threads they reach through the
# machine's hooks, and the host layer alone includes them.
dos_headers=$(sed -nE 's/^add_library\(ips_dos STATIC (.*)\)$/\1/p' vm/backends/CMakeLists.txt | sed -E 's/\.cpp/\\.h/g; s/ +/|/g')
[ -n "$dos_headers" ] || report "no ips_dos library in vm/backends/CMakeLists.txt"
dos="vm/backends/($dos_headers)"
machine='vm/[a-z_]+\.h'

# layer: the files it holds, what they may include (an extended regular
# expression of paths), and its name in the report. Headers first: a header
# of a layer reaches no layer above it. The sources of a subsystem may add
# the machine record, which they all work on.
check() {  # name allowed files...
  local name=$1 allowed=$2
  shift 2
  while IFS= read -r line; do
    report "$name includes a higher layer: $line"
  done < <(grep -nE '^#include "' "$@" 2>/dev/null | grep -vE "#include \"($allowed)\"")
}
check "common/" 'common/[a-z_]+\.h' common/*
check "a device model" 'common/.*|vm/devices/.*' vm/devices/*
check "a backend" 'common/.*|vm/devices/.*|vm/backends/.*' vm/backends/*
check "a core header" "common/.*|vm/devices/.*|$dos|vm/core/.*" vm/core/*.h
check "a console header" "common/.*|vm/devices/.*|$dos|vm/core/.*|vm/console/.*" vm/console/*.h
check "a serial header" "common/.*|vm/devices/.*|$dos|vm/core/.*|vm/serial/.*" vm/serial/*.h
check "the machine record" "common/.*|vm/devices/.*|$dos|vm/core/.*|vm/console/.*|vm/serial/.*|$machine" vm/*.h
check "a core source" "common/.*|vm/devices/.*|$dos|vm/core/.*|$machine" vm/core/*.cpp
check "a console source" "common/.*|vm/devices/.*|$dos|vm/core/.*|vm/console/.*|$machine" vm/console/*.cpp
check "a serial source" "common/.*|vm/devices/.*|$dos|vm/core/.*|vm/serial/.*|$machine" vm/serial/*.cpp
check "a host file" 'common/.*|vm/.*' vm/host/*
check "brandle" 'common/.*|xcomp/.*' xcomp/*
exit $status
