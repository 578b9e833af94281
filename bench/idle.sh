#!/usr/bin/env bash
# The desktop kernel idling at its prompt: the share of one core that
# quillon takes (user + system CPU over wall time, to the microsecond), over
# SECONDS of wall time, ROUNDS runs each:
#  - headless, ended by SIGINT;
#  - in a terminal (tmux at 80 x 25, the display compared once a tick),
#    ended by Alt-X;
# and then, in one headless run under strace, its waits a second: the calls
# of all its threads that can block (futex, poll, ppoll, select, sleeps),
# each of which ends in one wake-up. At 20 ms a tick, one a tick is 50 a
# second.
#
#   bench/idle.sh [SECONDS] [ROUNDS]     default: 10 s, 3 runs
#
# With BEFORE=DIR (the build tree of another checkout) that tree's quillon
# runs in the same rounds.
set -u
bench_packages=(tmux strace)
source "$(dirname "$0")/lib.sh"

seconds=${1:-10}
rounds=${2:-3}
# Runs the command, then writes its CPU seconds, wall seconds and wake-ups.
cat >usage.py <<'EOF'
import resource, subprocess, sys, time
start = time.perf_counter()
subprocess.run(sys.argv[2:], stdin=None if sys.stdin.isatty() else subprocess.DEVNULL,
               stdout=None if sys.stdout.isatty() else subprocess.DEVNULL, stderr=subprocess.DEVNULL)
wall = time.perf_counter() - start
r = resource.getrusage(resource.RUSAGE_CHILDREN)
open(sys.argv[1], "w").write(f"{r.ru_utime + r.ru_stime} {wall}\n")
EOF
report() {  # what usage-file
  awk -v what="$1" '{ printf "%-16s CPU %.4f s over %.2f s wall: %.3f %% of a core\n",
    what, $1, $2, 100 * $1 / $2 }' "$2"
}

# One round of both runs of one quillon; then its waits.
idle_runs() {  # name quillon
  python3 usage.py headless.txt timeout -s INT "$seconds" "$2" --headless
  report "$1 headless" headless.txt
  rm -f terminal.txt
  tmux -L ips-idle new-session -d -x 80 -y 25 "python3 usage.py terminal.txt $2"
  sleep "$seconds"
  tmux -L ips-idle send-keys M-x
  for ((i = 0; i < 50; i++)); do [ -s terminal.txt ] && break; sleep 0.1; done
  tmux -L ips-idle kill-server 2>/dev/null
  if [ -s terminal.txt ]; then report "$1 terminal" terminal.txt; else echo "$1 terminal: quillon did not end on Alt-X" >&2; fi
}
waits() {  # name quillon
  strace -f -c -o waits.txt -e trace=futex,poll,ppoll,select,pselect6,epoll_wait,epoll_pwait,nanosleep,clock_nanosleep \
    timeout -s INT "$seconds" "$2" --headless >/dev/null 2>&1
  awk -v s="$seconds" -v what="$1" '$NF ~ /^(futex|poll|ppoll|select|pselect6|epoll_wait|epoll_pwait|nanosleep|clock_nanosleep)$/ {
      printf "%s headless waits: %s %d, %.1f a second\n", what, $NF, $4, $4 / s; total += $4 }
    END { printf "%s headless waits in all: %.1f a second\n", what, total / s }' waits.txt
}

load_before=$(load_average)
for ((round = 1; round <= rounds; round++)); do
  idle_runs now "$bench_quillon"
  [ -n "${BEFORE:-}" ] && idle_runs before "$BEFORE/vm/host/quillon"
done
waits now "$bench_quillon"
[ -n "${BEFORE:-}" ] && waits before "$BEFORE/vm/host/quillon"
printf 'load average (1, 5, 15 min): before %s, after %s\n' "$load_before" "$(load_average)"
