#!/usr/bin/env bash
# Instructions per unit of work, counted by callgrind (repeatable, unlike
# times on a shared machine): the workloads of compare.sh at two sizes, n
# and 2n, differenced, so start-up and loading cancel out. Units: one outer
# pass of the counted loop (30000 passes of I +), one sieve, one fib 30, one
# outer pass of the calls (4100 x 5 calls).
#
#   bench/instructions.sh [WORKLOAD...]     default: all four
#
# With BEFORE=DIR (the build tree of another checkout) that tree's quillon
# is counted too.
set -u
bench_packages=(gforth valgrind)
source "$(dirname "$0")/lib.sh"

workloads=("$@")
[ ${#workloads[@]} -eq 0 ] && workloads=("${bench_programs[@]}")

for w in "${workloads[@]}"; do bench_program_files "$w"; done
instruction_table "${workloads[@]}"
