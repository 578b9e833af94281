#!/usr/bin/env bash
# Times the sieve example on the desktop kernel: 1000 runs of SIEB against a
# run without them, as CPU time of quillon (headless, BIOS ticks).
set -u
source "$(dirname "$0")/../scripts/common.sh"
ips_need_packages "${ips_bench_packages[@]}" time
ips_build "$ips_root/build" -DCMAKE_BUILD_TYPE=Release -DIPS_TESTS=OFF -DIPS_BENCH=ON >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$ips_root"/build/run/. "$work"/
cd "$work" || exit 1
lines='{wait:3}S" SIEVE.IPS " INCLUDE\n{wait:50}: BENCH 1 1000 JE SIEB NUN ;\n{wait:5}'
printf "${lines}BENCH ZEIGE\n" >with.keys
printf "${lines}ZEIGE\n" >without.keys
cpu() {
  /usr/bin/time -f "%U %S" "$ips_root/build/vm/host/quillon" --headless --keys "$1" --max-ticks 1000 \
    >/dev/null 2>time.txt
  awk '{ print $1 + $2 }' time.txt
}
with=$(cpu with.keys)
without=$(cpu without.keys)
awk -v a="$with" -v b="$without" 'BEGIN { printf "1000 sieves of 8192: %.2f s CPU, %.2f ms a sieve\n", a - b, a - b }'
