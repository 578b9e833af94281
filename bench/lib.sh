# What the benchmark scripts share: the Release build, a scratch copy of
# the run directory, the four programs against gforth, instruction counts,
# statistics and the machine's load. Sourced, not run; the script sets
# bench_packages first (beyond the build's own).
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
ips_need_packages "${ips_bench_packages[@]}" "${bench_packages[@]}"
ips_build "$ips_root/build" -DCMAKE_BUILD_TYPE=Release -DIPS_TESTS=OFF -DIPS_BENCH=ON >/dev/null

bench_quillon=$ips_root/build/vm/host/quillon
bench_work=$(mktemp -d)
trap 'rm -rf "$bench_work"' EXIT
cp -r "$ips_root"/build/run/. "$bench_work"/
cd "$bench_work" || exit 1

# The four programs: bench/programs/NAME.ips and NAME.fs, the same algorithm
# word for word, BENCH ( n -- result ).
bench_programs=(loop sieve fib calls)
# Sizes of the instruction counts' runs (n and 2n are differenced).
declare -A bench_instruction_size=([loop]=20 [sieve]=20 [fib]=1 [calls]=20)

bench_program_files() {  # workload: copies its two sources into the work directory
  cp "$ips_root/bench/programs/$1.ips" "${1^^}.IPS"
  cp "$ips_root/bench/programs/$1.fs" "$1.fs"
}

# The three load averages, as the kernel reports them.
load_average() {
  cut -d' ' -f1-3 /proc/loadavg
}

stats() {  # values... -> "min median"
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%s %s", v[1], m }'
}

cpu_of() {  # the CPU seconds that /usr/bin/time wrote into t.txt
  awk 'END { print $1 + $2 }' t.txt
}

instructions() {  # command... -> the total instructions that callgrind counted
  valgrind --tool=callgrind --callgrind-out-file=cg.out "$@" >/dev/null 2>cg.err
  awk '/^summary:/ { print $2 }' cg.out
}

per_unit() {  # count-at-n count-at-2n n
  awk -v a="$1" -v b="$2" -v n="$3" 'BEGIN { printf "%.0f", (b - a) / n }'
}

# Instructions per unit of a workload's work, n and 2n differenced so that
# start-up and loading cancel out: quillon (the build's, or the one given)
# or a gforth.
quillon_instructions() {  # workload [quillon]
  local w=$1 q=${2:-$bench_quillon} n=${bench_instruction_size[$1]} at=()
  for size in "$n" $((2 * n)); do
    printf '{wait:3}S" %s " INCLUDE\n{wait:50}%s BENCH .\n' "${w^^}.IPS" "$size" >run.keys
    at+=("$(instructions "$q" --headless --keys run.keys --max-ticks 1500)")
  done
  per_unit "${at[@]}" "$n"
}
gforth_instructions() {  # gforth-program workload
  local n=${bench_instruction_size[$2]}
  per_unit "$(instructions "$1" "$2.fs" -e "$n bench drop bye")" \
    "$(instructions "$1" "$2.fs" -e "$((2 * n)) bench drop bye")" "$n"
}

# The table of instructions per unit: quillon, both gforths and the ratios;
# with BEFORE=DIR also that tree's quillon. The programs' files are in place.
instruction_table() {  # workload...
  local w q itc fast b
  printf '%-6s %14s %14s %14s %8s %8s' workload quillon gforth-itc gforth-fast q/itc q/fast
  [ -n "${BEFORE:-}" ] && printf ' %14s %8s' before now/before
  printf '\n'
  for w in "$@"; do
    q=$(quillon_instructions "$w")
    itc=$(gforth_instructions gforth-itc "$w")
    fast=$(gforth_instructions gforth-fast "$w")
    awk -v w="$w" -v q="$q" -v i="$itc" -v f="$fast" 'BEGIN {
      printf "%-6s %14d %14d %14d %8.2f %8.2f", w, q, i, f, q / i, q / f }'
    if [ -n "${BEFORE:-}" ]; then
      b=$(quillon_instructions "$w" "$BEFORE/vm/host/quillon")
      awk -v q="$q" -v b="$b" 'BEGIN { printf " %14d %8.2f", b, q / b }'
    fi
    printf '\n'
  done
}
