#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test.
set -u
source "$(dirname "$0")/scripts/common.sh"
ips_need_packages "${ips_packages[@]}"
ips_build "$ips_root/build-test" -DCMAKE_BUILD_TYPE=Debug -DIPS_SANITIZE=ON -DIPS_BENCH=OFF
# A few tests at a time: the terminal and serial-line tests share the machine
# with the rest, and a small number keeps them from starving each other.
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4
cd "$ips_root/build-test" && ctest --output-on-failure -j"$jobs" "$@"
