#!/usr/bin/env bash
# What users of the IPS-X kernel run most, quillon alone:
#  - xcompile: XCOMPILE of the desktop kernel's source (a copy, K.IPS),
#    net of a run that boots the same and types a line that does nothing;
#  - xcomp-load: the boot's loading of the compiler from XCOMP.IPS, net of a
#    boot without XCOMP.IPS.
# Each as instructions, counted by callgrind in NOBIOS mode (counted time, so
# the same run to the last instruction), and as CPU seconds (user + system)
# of headless runs in the default BIOS mode, min and median of interleaved
# rounds, with the load average before and after. The IPS clock's 20 ms
# steps are too coarse for these.
#
#   bench/ipsx.sh [ROUNDS]     default: 5
#
# With BEFORE=DIR (the build tree of another checkout) that tree's quillon
# runs in the same rounds.
set -u
bench_packages=(time valgrind)
source "$(dirname "$0")/lib.sh"

rounds=${1:-5}
cp DESKTOP.IPS K.IPS
printf '{wait:3}S" K.IPS " XCOMPILE\n' >xcompile.keys
printf '{wait:3}0 DROP\n' >boot.keys
mkdir -p noxcomp
cp IPSX.BIN QUILLON.CFG noxcomp/

# Each row: the directory and key script of the run with the work, and of
# the run without it.
declare -A with_dir=([xcompile]=. [xcomp-load]=.) with_keys=([xcompile]=xcompile.keys [xcomp-load]=boot.keys)
declare -A without_dir=([xcompile]=. [xcomp-load]=noxcomp) without_keys=([xcompile]=boot.keys [xcomp-load]=../boot.keys)
rows=(xcompile xcomp-load)

# The run ends when the kernel waits for input again; the tick bound is only
# a stop for a run gone wrong. Under /NOBIOS a tick is a count of accesses, and
# XCOMPILE of the desktop kernel's source takes some 30000 of them.
run_ipsx() {  # dir keys quillon [quillon-options] -- [tool...]: one headless run until the kernel waits
  local dir=$1 keys=$2 q=$3 options=()
  shift 3
  while [ "$1" != -- ]; do options+=("$1"); shift; done
  shift
  (cd "$dir" && "$@" "$q" /X "${options[@]}" --headless --keys "$keys" --until-idle --max-ticks 200000)
}
row_instructions() {  # row quillon
  local a b
  rm -f K.BIN K.LOG
  a=$(run_ipsx "${with_dir[$1]}" "${with_keys[$1]}" "$2" /NOBIOS -- instructions)
  if [ "$1" = xcompile ] && ! cmp -s K.BIN DESKTOP.BIN; then
    echo "XCOMPILE did not write the DESKTOP.BIN that brandle wrote" >&2
    exit 1
  fi
  b=$(run_ipsx "${without_dir[$1]}" "${without_keys[$1]}" "$2" /NOBIOS -- instructions)
  echo $((a - b))
}
row_cpu() {  # row quillon
  local a b
  run_ipsx "${with_dir[$1]}" "${with_keys[$1]}" "$2" -- /usr/bin/time -o "$bench_work/t.txt" -f "%U %S" >/dev/null 2>&1
  a=$(cpu_of)
  run_ipsx "${without_dir[$1]}" "${without_keys[$1]}" "$2" -- /usr/bin/time -o "$bench_work/t.txt" -f "%U %S" >/dev/null 2>&1
  b=$(cpu_of)
  awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a - b }'
}

load_before=$(load_average)
printf '%s rounds, CPU seconds net of the same boot: min / median\n' "$rounds"
for row in "${rows[@]}"; do
  now=() before=()
  for ((round = 1; round <= rounds; round++)); do
    now+=("$(row_cpu "$row" "$bench_quillon")")
    [ -n "${BEFORE:-}" ] && before+=("$(row_cpu "$row" "$BEFORE/vm/host/quillon")")
  done
  read -r nmin nmed <<<"$(stats "${now[@]}")"
  printf '%-10s quillon %7.3f %7.3f' "$row" "$nmin" "$nmed"
  if [ -n "${BEFORE:-}" ]; then
    read -r bmin bmed <<<"$(stats "${before[@]}")"
    printf '   before %7.3f %7.3f' "$bmin" "$bmed"
  fi
  printf '\n'
  echo "  rounds: quillon ${now[*]}${BEFORE:+; before ${before[*]}}" >&2
done
printf 'load average (1, 5, 15 min): before %s, after %s\n' "$load_before" "$(load_average)"

printf '\ninstructions, NOBIOS, net of the same boot (callgrind)\n'
for row in "${rows[@]}"; do
  n=$(row_instructions "$row" "$bench_quillon")
  printf '%-10s quillon %14d' "$row" "$n"
  if [ -n "${BEFORE:-}" ]; then
    b=$(row_instructions "$row" "$BEFORE/vm/host/quillon")
    awk -v n="$n" -v b="$b" 'BEGIN { printf "   before %14d   now / before %5.2f", b, n / b }'
  fi
  printf '\n'
done
