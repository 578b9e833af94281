#!/usr/bin/env bash
# quillon on the desktop kernel against gforth-itc and gforth-fast, side by
# side on four workloads (bench/programs/NAME.ips and NAME.fs, the same
# algorithm word for word, BENCH ( n -- result )): the counted loop (10000 x
# 30000 passes of I +), the sieve (2000 runs), recursive fib 30 through a
# forwarding word (10 runs) and calls of small colon words (82 million).
#
# Each program runs as CPU time (user + system) net of a run that loads the
# same definitions and does no work, so start-up, loading and idling cancel
# out. Rounds are interleaved (quillon, gforth-itc, gforth-fast, workload by
# workload); the script prints min and median of each and the ratios, the
# load average before and after the rounds, and then, counted by callgrind
# after the rounds (bench/instructions.sh), the ratios of the instructions
# per unit of work, which the machine's load does not move. A workload on
# which gforth-fast came out slower than gforth-itc by median ran on a
# disturbed machine, or gforth ran at one of its slow steady speeds: the
# script says so, and its times are not to be taken.
#
#   bench/compare.sh [ROUNDS] [WORKLOAD...]     default: 5 rounds, all four
#
# With BEFORE=DIR (the build tree of another checkout, e.g. the commit before
# a change), that tree's quillon runs in the same rounds as a fourth program.
# INSTRUCTIONS=0 leaves the instruction counts out.
#
# quillon runs headless in its default timer mode (BIOS ticks, real time) and
# ends after a fixed number of ticks, enough for the slowest run; every run's
# result is checked on the screen it leaves.
set -u
bench_packages=(gforth time valgrind python3)
source "$(dirname "$0")/lib.sh"

rounds=${1:-5}
shift $(($# > 0 ? 1 : 0))
workloads=("$@")
[ ${#workloads[@]} -eq 0 ] && workloads=("${bench_programs[@]}")

declare -A size=([loop]=10000 [sieve]=2000 [fib]=10 [calls]=4000)
declare -A expected=([loop]=-2432 [sieve]=1028 [fib]=-2672 [calls]=-1536)
declare -A ticks=([loop]=400 [sieve]=400 [fib]=400 [calls]=400)

for w in "${workloads[@]}"; do
  [ -n "${expected[$w]:-}" ] || { echo "unknown workload $w (loop, sieve, fib, calls)" >&2; exit 2; }
  bench_program_files "$w"
  printf '{wait:3}S" %s " INCLUDE\n{wait:50}%s BENCH .\n' "${w^^}.IPS" "${size[$w]}" >"$w.keys"
  printf '{wait:3}S" %s " INCLUDE\n{wait:50}0 .\n' "${w^^}.IPS" >"$w.idle.keys"
done

# The text of the IPS screen's output rows from a video dump.
screen_text() {
  python3 -c 'import sys; v = open(sys.argv[1], "rb").read()
for row in range(4, 20):
    print("".join(chr(v[(row * 80 + col) * 2] & 0x7F) for col in range(8, 72)))' "$1"
}
quillon_cpu() {  # quillon workload keys
  /usr/bin/time -o t.txt -f "%U %S" "$1" --headless --keys "$3" \
    --max-ticks "${ticks[$2]}" --dump-video video.bin >/dev/null 2>&1
  cpu_of
}
quillon_net() {  # workload [quillon]
  local with without q=${2:-$bench_quillon}
  with=$(quillon_cpu "$q" "$1" "$1.keys")
  if ! screen_text video.bin | grep -E -- "(^| )${expected[$1]} " >/dev/null; then
    echo "quillon did not finish $1 within ${ticks[$1]} ticks with ${expected[$1]}" >&2
    echo failed
    return
  fi
  without=$(quillon_cpu "$q" "$1" "$1.idle.keys")
  awk -v a="$with" -v b="$without" 'BEGIN { printf "%.3f", a - b }'
}
# gforth pauses before its work as quillon does before its own (the key
# script's waits): run straight after its start-up, gforth's loops settle
# into a slower steady speed on some processors, and keep it while they have
# the core to themselves (docs/performance.md, "gforth's steady speeds"). The
# pause costs no CPU time, and the run without work pauses as long.
gforth_pause='100 ms'
gforth_net() {  # program workload
  local with without
  /usr/bin/time -o t.txt -f "%U %S" "$1" "$2.fs" -e "$gforth_pause ${size[$2]} bench drop bye" >/dev/null 2>&1
  with=$(cpu_of)
  /usr/bin/time -o t.txt -f "%U %S" "$1" "$2.fs" -e "$gforth_pause bye" >/dev/null 2>&1
  without=$(cpu_of)
  awk -v a="$with" -v b="$without" 'BEGIN { printf "%.3f", a - b }'
}

load_before=$(load_average)
disturbed=()
printf '%s rounds, CPU seconds net of start-up: min / median\n' "$rounds"
printf '%-6s %15s %15s %15s %17s %17s\n' workload quillon gforth-itc gforth-fast "q/itc min med" "q/fast min med"
for w in "${workloads[@]}"; do
  q=() itc=() fast=() before=()
  for ((round = 1; round <= rounds; round++)); do
    q+=("$(quillon_net "$w")")
    [ "${q[-1]}" = failed ] && exit 1
    if [ -n "${BEFORE:-}" ]; then
      before+=("$(quillon_net "$w" "$BEFORE/vm/host/quillon")")
      [ "${before[-1]}" = failed ] && exit 1
    fi
    itc+=("$(gforth_net gforth-itc "$w")")
    fast+=("$(gforth_net gforth-fast "$w")")
  done
  read -r qmin qmed <<<"$(stats "${q[@]}")"
  read -r imin imed <<<"$(stats "${itc[@]}")"
  read -r fmin fmed <<<"$(stats "${fast[@]}")"
  awk -v w="$w" -v a="$qmin" -v b="$qmed" -v c="$imin" -v d="$imed" -v e="$fmin" -v f="$fmed" 'BEGIN {
    printf "%-6s %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %8.2f %8.2f %8.2f %8.2f\n",
      w, a, b, c, d, e, f, a / c, b / d, a / e, b / f }'
  if [ -n "${BEFORE:-}" ]; then
    read -r bmin bmed <<<"$(stats "${before[@]}")"
    awk -v a="$qmin" -v b="$qmed" -v c="$bmin" -v d="$bmed" -v e="$fmin" -v f="$fmed" 'BEGIN {
      printf "       before %7.3f %7.3f   now / before %5.2f %5.2f   before / gforth-fast %5.2f %5.2f\n",
        c, d, a / c, b / d, c / e, d / f }'
  fi
  echo "  rounds: quillon ${q[*]}; gforth-itc ${itc[*]}; gforth-fast ${fast[*]}${BEFORE:+; before ${before[*]}}" >&2
  awk -v f="$fmed" -v i="$imed" 'BEGIN { exit !(f > i) }' && disturbed+=("$w")
done
printf 'load average (1, 5, 15 min): before %s, after %s\n' "$load_before" "$(load_average)"
for w in "${disturbed[@]}"; do
  printf 'warning: gforth-fast came out slower than gforth-itc on %s by median: its times are not to be reported; repeat the run. Either the machine was disturbed, or gforth settled into one of its slow steady speeds, which on some processors it keeps for the whole run when it has a core to itself (docs/performance.md, "gforth'"'"'s steady speeds"): then a quiet run shows it again and again, and only the instruction ratios stand\n' "$w"
done

[ "${INSTRUCTIONS:-1}" = 0 ] && exit 0
printf '\ninstructions per unit of work (callgrind, n and 2n differenced)\n'
instruction_table "${workloads[@]}"
