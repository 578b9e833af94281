#!/usr/bin/env bash
# Builds everything and starts quillon on the default kernel in the terminal.
set -u
source "$(dirname "$0")/scripts/common.sh"
ips_need_packages "${ips_run_packages[@]}"
ips_build "$ips_root/build" -DCMAKE_BUILD_TYPE=Release -DIPS_TESTS=OFF
cd "$ips_root/build/run" && exec ../vm/host/quillon "$@"
