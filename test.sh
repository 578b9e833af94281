#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test; then the threaded tests once more with ThreadSanitizer;
# then the page in a browser, the interpreter built with the switch dispatch,
# and each fuzz target for a short run. Warnings are errors in the builds.
#
#   ./test.sh [--quick] [ctest arguments...]
#
# --quick leaves out the tests labelled "slow" (those that run serial lines
# and terminals in real time), the page and the extra builds: for a quick
# look while working; CI runs everything.
set -u
source "$(dirname "$0")/scripts/common.sh"
quick=0
if [ "${1:-}" = --quick ]; then
  quick=1
  shift
fi
select=()
[ $quick -eq 1 ] && select=(-LE slow)
ips_need_packages "${ips_test_packages[@]}" "${ips_web_packages[@]}"
ips_build "$ips_root/build-test" -DCMAKE_BUILD_TYPE=Debug -DIPS_SANITIZE=ON -DIPS_BENCH=OFF -DIPS_WERROR=ON
# A few tests at a time: the terminal and serial-line tests share the machine
# with the rest, and a small number keeps them from starving each other.
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4
(cd "$ips_root/build-test" && ctest --output-on-failure -j"$jobs" "${select[@]}" "$@")
status=$?
# The tests labelled "threads" once more under ThreadSanitizer; its first
# report ends the program it is in, so the test that ran it fails. The serial
# end-to-end runs count bytes per tick against the clock, which the several
# times slower instrumented quillon cannot keep up with; they run above.
ips_build "$ips_root/build-tsan" -DCMAKE_BUILD_TYPE=Debug -DIPS_TSAN=ON -DIPS_BENCH=OFF -DIPS_WERROR=ON
(cd "$ips_root/build-tsan" &&
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --output-on-failure -j"$jobs" -L threads -E '^(EndToEnd|Kernels/Echo)[.]' "${select[@]}" "$@") ||
  status=1
[ $quick -eq 1 ] && exit $status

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

# The loop with the switch dispatch, which the threaded build never
# compiles, with the benchmarks: the interpreter's own tests on it.
ips_build "$ips_root/build-switch" -DCMAKE_BUILD_TYPE=Release -DIPS_DISPATCH=switch -DIPS_BENCH=ON -DIPS_WERROR=ON
for t in test_core test_interp test_subsystems; do
  "$ips_root/build-switch/tests/$t" --gtest_brief=1 || status=1
done

# The fuzz targets build with clang; each runs for a few seconds from an
# empty corpus, enough to find a fault on the paths that every input takes.
CC=clang CXX=clang++ ips_build "$ips_root/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIPS_FUZZ=ON \
  -DIPS_TESTS=OFF -DIPS_BENCH=OFF -DIPS_WERROR=ON
for f in fuzz_config fuzz_kernel fuzz_xcomp; do
  corpus=$(mktemp -d)
  dict=()
  [ $f = fuzz_xcomp ] && dict=(-dict="$ips_root/fuzz/xcomp.dict")
  (cd "$corpus" && "$ips_root/build-fuzz/fuzz/$f" -max_total_time=10 -timeout=10 "${dict[@]}" "$corpus" \
    >"$corpus/log" 2>&1) || {
    echo "fuzz target $f failed:" >&2
    tail -40 "$corpus/log" >&2
    status=1
  }
  rm -rf "$corpus"
done
exit $status
