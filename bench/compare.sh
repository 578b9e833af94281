#!/usr/bin/env bash
# Runs the counted-loop benchmark of quillon's interpreter and the same loop
# in gforth (gforth-itc and gforth-fast), interleaved, five rounds, and prints
# the best time of each and the ratios.
set -u
source "$(dirname "$0")/../scripts/common.sh"
ips_need_packages "${ips_packages[@]}" gforth
ips_build "$ips_root/build" -DCMAKE_BUILD_TYPE=Release -DIPS_TESTS=OFF >/dev/null

passes=300000000
loop=': bench 0 10000 0 do 30000 0 do i + loop loop ; bench drop bye'

wall_ns_per_pass() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  awk -v t="$((end - start))" -v p="$passes" 'BEGIN { printf "%.3f", t / p }'
}
quillon_ns_per_pass() {
  "$ips_root/build/bench/interp_bench" --benchmark_format=csv 2>/dev/null | awk -F, '/BM_CountedLoop/ { print $11 }'
}
best() { tr ' ' '\n' | sort -g | head -n 1; }

q=() itc=() fast=()
for round in 1 2 3 4 5; do
  q+=("$(quillon_ns_per_pass)")
  itc+=("$(wall_ns_per_pass gforth-itc -e "$loop")")
  fast+=("$(wall_ns_per_pass gforth-fast -e "$loop")")
done
awk -v q="$(echo "${q[*]}" | best)" -v itc="$(echo "${itc[*]}" | best)" -v fast="$(echo "${fast[*]}" | best)" 'BEGIN {
  printf "best of five rounds\n"
  printf "quillon      %6.2f ns per pass, %.0f million primitives per second\n", q, 3000 / q
  printf "gforth-itc   %6.2f ns per pass   ratio quillon/gforth-itc  %.2f\n", itc, q / itc
  printf "gforth-fast  %6.2f ns per pass   ratio quillon/gforth-fast %.2f\n", fast, q / fast
}'
