#!/usr/bin/env bash
# Runs the counted-loop benchmark of quillon's interpreter and the same loop
# in gforth (gforth-itc and gforth-fast) in one run, and prints the ratios.
set -u
source "$(dirname "$0")/../scripts/common.sh"
ips_need_packages "${ips_packages[@]}" gforth
ips_build "$ips_root/build" -DCMAKE_BUILD_TYPE=Release -DIPS_TESTS=OFF >/dev/null

passes=300000000
loop=': bench 0 10000 0 do 30000 0 do i + loop loop ; bench drop bye'

ns_per_pass() {  # best of three wall times of a command, in ns per pass
  local best=0 i start end t
  for i in 1 2 3; do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    t=$((end - start))
    if [ "$best" -eq 0 ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  awk -v t="$best" -v p="$passes" 'BEGIN { printf "%.3f", t / p }'
}

q=$("$ips_root/build/bench/interp_bench" --benchmark_format=csv 2>/dev/null | awk -F, '/BM_CountedLoop/ { print $11 }')
itc=$(ns_per_pass gforth-itc -e "$loop")
fast=$(ns_per_pass gforth-fast -e "$loop")
awk -v q="$q" -v itc="$itc" -v fast="$fast" 'BEGIN {
  printf "quillon      %6.2f ns per pass, %.0f million primitives per second\n", q, 3000 / q
  printf "gforth-itc   %6.2f ns per pass   ratio quillon/gforth-itc  %.2f\n", itc, q / itc
  printf "gforth-fast  %6.2f ns per pass   ratio quillon/gforth-fast %.2f\n", fast, q / fast
}'
