#!/usr/bin/env bash
# What the trace costs, in instructions counted by callgrind: each workload
# of compare.sh run plainly, with --trace (a line per executed word), and
# with --trace-only on a word it never enters (the stepping path with no
# line written), at two sizes differenced as in instructions.sh. Per unit
# of work, and per executed word (the lines of the full trace).
#
#   bench/trace.sh [WORKLOAD...]     default: all four
set -u
bench_packages=(gforth valgrind)
source "$(dirname "$0")/lib.sh"

workloads=("$@")
[ ${#workloads[@]} -eq 0 ] && workloads=("${bench_programs[@]}")

# The traced runs are slow: smaller sizes than instructions.sh's, and each
# run ends once the kernel waits for input again (--until-idle), not at a
# tick count, which a slow run would reach before it is done.
bench_instruction_size=([loop]=2 [sieve]=2 [fib]=1 [calls]=2)

# Instructions per unit, and with --trace the words per unit: quillon with
# the extra options.
counted() {  # workload option...
  local w=$1 n=${bench_instruction_size[$1]} at=() words=()
  shift
  for size in "$n" $((2 * n)); do
    printf '{wait:3}S" %s " INCLUDE\n{wait:50}%s BENCH .\n' "${w^^}.IPS" "$size" >run.keys
    rm -f trace.txt
    at+=("$(instructions "$bench_quillon" --headless --keys run.keys --until-idle --max-ticks 1000000 "$@")")
    words+=("$([ -f trace.txt ] && wc -l <trace.txt || echo 0)")
  done
  printf '%s %s' "$(per_unit "${at[@]}" "$n")" "$(per_unit "${words[@]}" "$n")"
}

printf '%-6s %12s %12s %14s %12s %10s %14s %8s\n' workload words plain traced "instr/word" traced/plain outside outside/plain
for w in "${workloads[@]}"; do
  bench_program_files "$w"
  read -r plain _ <<<"$(counted "$w")"
  read -r traced words <<<"$(counted "$w" --trace trace.txt)"
  read -r outside _ <<<"$(counted "$w" --trace trace.txt --trace-only HELP)"
  awk -v w="$w" -v p="$plain" -v t="$traced" -v n="$words" -v o="$outside" 'BEGIN {
    printf "%-6s %12d %12d %14d %12.0f %10.1f %14d %8.1f\n", w, n, p, t, (t - p) / n, t / p, o, o / p }'
done
