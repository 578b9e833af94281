#!/usr/bin/env bash
# Builds the page into build-web/page, a folder of static files that any web
# server can serve: first the native build, whose brandle compiles the
# kernels, then the machine with emscripten.
set -u
source "$(dirname "$0")/../scripts/common.sh"
ips_need_packages "${ips_run_packages[@]}" "${ips_web_packages[@]}"
ips_build "$ips_root/build" -DCMAKE_BUILD_TYPE=Release -DIPS_TESTS=OFF >/dev/null
ips_build_page "$ips_root/build/run"
