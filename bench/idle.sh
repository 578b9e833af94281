#!/usr/bin/env bash
# The desktop kernel idling at its prompt: the share of one core that
# quillon takes (the CPU time of all its threads over wall time, from its
# first second to the end, so start-up is left out), over SECONDS of wall
# time, ROUNDS runs each:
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
bench_packages=(tmux strace python3)
source "$(dirname "$0")/lib.sh"

seconds=${1:-10}
rounds=${2:-3}
# Runs the command and writes the CPU seconds of all its threads and the
# wall seconds between its first second and half a second before SECONDS
# (start-up and shutdown left out), read from the kernel's per-thread
# scheduler counters to the nanosecond; ends it with SIGINT at SECONDS
# unless it has ended before (Alt-X).
cat >usage.py <<'EOF'
import glob, signal, subprocess, sys, time
out, seconds, command = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
tty = sys.stdin.isatty()
p = subprocess.Popen(command, stdin=None if tty else subprocess.DEVNULL,
                     stdout=None if tty else subprocess.DEVNULL, stderr=subprocess.DEVNULL)
def cpu():
    total = 0
    for f in glob.glob(f"/proc/{p.pid}/task/*/schedstat"):
        try:
            total += int(open(f).read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return total / 1e9
time.sleep(1)
a, t0 = cpu(), time.perf_counter()
time.sleep(seconds - 1.5)
b, t1 = cpu(), time.perf_counter()
try:
    p.wait(timeout=1)
except subprocess.TimeoutExpired:
    p.send_signal(signal.SIGINT)
    p.wait()
open(out, "w").write(f"{b - a} {t1 - t0}\n")
EOF
report() {  # what usage-file
  awk -v what="$1" '{ printf "%-16s CPU %.4f s over %.2f s wall: %.3f %% of a core\n",
    what, $1, $2, 100 * $1 / $2 }' "$2"
}

# One round of both runs of one quillon; then its waits.
idle_runs() {  # name quillon
  python3 usage.py headless.txt "$seconds" "$2" --headless
  report "$1 headless" headless.txt
  rm -f terminal.txt
  tmux -L ips-idle new-session -d -x 80 -y 25 "python3 usage.py terminal.txt $seconds $2"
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
