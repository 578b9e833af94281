#!/usr/bin/env bash
# check_includes.sh on a copy of the tree: clean, it passes; with one include
# that crosses a layer added, it fails and names the include.
#
#   check_includes_test.sh ROOT
set -u
root=$1
check=$root/tests/layers/check_includes.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree"
cp -r "$root/common" "$root/vm" "$root/xcomp" "$work/tree/"
status=0
if ! out=$(bash "$check" "$work/tree"); then
  echo "the tree as it is fails the check:"
  echo "$out"
  status=1
fi
# file | include | what the report must say
while IFS='|' read -r file include says; do
  cp "$work/tree/$file" "$work/saved"
  echo "$include" >>"$work/tree/$file"
  if out=$(bash "$check" "$work/tree"); then
    echo "$include in $file passed the check"
    status=1
  elif ! grep -qF "$says" <<<"$out" || ! grep -qF "$include" <<<"$out"; then
    echo "$include in $file: the report does not say \"$says\" with the include:"
    echo "$out"
    status=1
  fi
  cp "$work/saved" "$work/tree/$file"
done <<'CASES'
common/text.h|#include "vm/core/image.h"|common/ includes a higher layer
vm/devices/uart_8250.h|#include "vm/backends/serial_line.h"|a device model includes a higher layer
vm/backends/terminal.h|#include "vm/core/image.h"|a backend includes a higher layer
vm/core/image.h|#include "vm/console/keyboard.h"|a core header includes a higher layer
vm/core/interp.h|#include "vm/machine.h"|a core header includes a higher layer
vm/core/interp.cpp|#include "vm/host/host.h"|a core source includes a higher layer
vm/core/clock.cpp|#include "vm/backends/event_wait.h"|a core source includes a higher layer
vm/console/window.h|#include "vm/serial/uart.h"|a console header includes a higher layer
vm/console/keyboard.cpp|#include "vm/host/front_end.h"|a console source includes a higher layer
vm/serial/uart.h|#include "vm/console/window.h"|a serial header includes a higher layer
vm/serial/uart.cpp|#include "vm/backends/pc_lines.h"|a serial source includes a higher layer
vm/machine.h|#include "vm/host/options.h"|the machine record includes a higher layer
vm/machine.h|#include "vm/backends/pc_lines.h"|the machine record includes a higher layer
vm/console/keyboard.cpp|#include <thread>|host call outside vm/backends
xcomp/compiler.h|#include "vm/core/image.h"|brandle includes a higher layer
CASES
exit $status
