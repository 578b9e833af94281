#!/usr/bin/env bash
# Instructions per unit of work, counted by callgrind (repeatable, unlike
# times on a shared machine): the workloads of compare.sh at two sizes, n
# and 2n, differenced, so start-up and loading cancel out. Units: one outer
# pass of the counted loop (30000 passes of I +), one sieve, one fib 30, one
# outer pass of the calls (4100 x 5 calls).
#
#   bench/instructions.sh [WORKLOAD...]     default: all four
set -u
source "$(dirname "$0")/../scripts/common.sh"
ips_need_packages "${ips_packages[@]}" gforth valgrind
ips_build "$ips_root/build" -DCMAKE_BUILD_TYPE=Release -DIPS_TESTS=OFF >/dev/null

workloads=("$@")
[ ${#workloads[@]} -eq 0 ] && workloads=(loop sieve fib calls)
declare -A size=([loop]=20 [sieve]=20 [fib]=1 [calls]=20)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$ips_root"/build/run/. "$work"/
cd "$work" || exit 1

instructions() {  # command... -> the total instructions that callgrind counted
  valgrind --tool=callgrind --callgrind-out-file=cg.out "$@" >/dev/null 2>cg.err
  awk '/^summary:/ { print $2 }' cg.out
}
quillon_at() {  # workload n
  printf '{wait:3}S" %s " INCLUDE\n{wait:50}%s BENCH .\n' "${1^^}.IPS" "$2" >run.keys
  instructions "$ips_root/build/vm/host/quillon" --headless --keys run.keys --max-ticks 1500
}
gforth_at() {  # program workload n
  instructions "$1" "$2.fs" -e "$3 bench drop bye"
}
per_unit() {  # count-at-n count-at-2n n
  awk -v a="$1" -v b="$2" -v n="$3" 'BEGIN { printf "%.0f", (b - a) / n }'
}

printf '%-6s %14s %14s %14s %8s %8s\n' workload quillon gforth-itc gforth-fast q/itc q/fast
for w in "${workloads[@]}"; do
  cp "$ips_root/bench/programs/$w.ips" "${w^^}.IPS"
  cp "$ips_root/bench/programs/$w.fs" "$w.fs"
  n=${size[$w]}
  q=$(per_unit "$(quillon_at "$w" "$n")" "$(quillon_at "$w" $((2 * n)))" "$n")
  itc=$(per_unit "$(gforth_at gforth-itc "$w" "$n")" "$(gforth_at gforth-itc "$w" $((2 * n)))" "$n")
  fast=$(per_unit "$(gforth_at gforth-fast "$w" "$n")" "$(gforth_at gforth-fast "$w" $((2 * n)))" "$n")
  awk -v w="$w" -v q="$q" -v i="$itc" -v f="$fast" 'BEGIN {
    printf "%-6s %14d %14d %14d %8.2f %8.2f\n", w, q, i, f, q / i, q / f }'
done
