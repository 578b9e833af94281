#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test; then the threaded tests once more with ThreadSanitizer,
# and the page in a browser.
set -u
source "$(dirname "$0")/scripts/common.sh"
ips_need_packages "${ips_packages[@]}" "${ips_web_packages[@]}"
ips_build "$ips_root/build-test" -DCMAKE_BUILD_TYPE=Debug -DIPS_SANITIZE=ON -DIPS_BENCH=OFF
# A few tests at a time: the terminal and serial-line tests share the machine
# with the rest, and a small number keeps them from starving each other.
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4
(cd "$ips_root/build-test" && ctest --output-on-failure -j"$jobs" "$@")
status=$?
# The tests labelled "threads" once more under ThreadSanitizer; its first
# report ends the program it is in, so the test that ran it fails. The serial
# end-to-end runs count bytes per tick against the clock, which the several
# times slower instrumented quillon cannot keep up with; they run above.
ips_build "$ips_root/build-tsan" -DCMAKE_BUILD_TYPE=Debug -DIPS_TSAN=ON -DIPS_BENCH=OFF
(cd "$ips_root/build-tsan" &&
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --output-on-failure -j"$jobs" -L threads -E '^(EndToEnd|Kernels/Echo)[.]' "$@") ||
  status=1
# The page in a real browser (headless chromium, driven by puppeteer-core),
# built with emscripten from the same sources, its drive seeded with the
# kernels above; left out when the arguments choose tests.
if [ $# -eq 0 ]; then
  ips_build_page "$ips_root/build-test/run"
  # A machine that cannot reach the npm registry cannot install
  # puppeteer-core: that is said loudly and the browser test is left out,
  # while a test that runs and fails still fails the run.
  if (cd "$ips_root/web" && npm ci --no-audit --no-fund --loglevel=error); then
    (cd "$ips_root/web" && timeout 300 node --test test/) || status=1
  else
    echo "test.sh: SKIPPED the browser test: npm could not install web/package.json's packages (see above)" >&2
  fi
fi
exit $status
