#!/usr/bin/env bash
# Start-up of quillon on the desktop kernel, headless, as wall time of whole
# runs (process start to exit), median and min of ROUNDS runs:
#  - to the first screen: /NOBIOS --max-ticks 5, by which time the kernel has
#    cleared SCREEN and written its banner (checked in the video dump);
#  - to the first tick: --max-ticks 1 in the default BIOS mode, where the
#    tick that the kernel's load posted is serviced after the first step;
#  - and beside them gforth-fast -e bye, a Forth system's start to its end.
#
#   bench/startup.sh [ROUNDS]     default: 20
set -u
bench_packages=(gforth python3)
source "$(dirname "$0")/lib.sh"

rounds=${1:-20}
python3 - "$bench_quillon" "$rounds" <<'EOF'
import statistics, subprocess, sys, time

quillon, rounds = sys.argv[1], int(sys.argv[2])

def banner_shown():
    v = open("video.bin", "rb").read()
    row = bytes(v[(4 * 80 + 8 + c) * 2] & 0x7F for c in range(64)).decode("ascii", "replace")
    return "IPS desktop kernel" in row

def run(args, check=None, program=None):
    start = time.perf_counter()
    subprocess.run(program or [quillon, "--headless", "--dump-video", "video.bin"] + args,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    took = (time.perf_counter() - start) * 1000
    if check and not check():
        sys.exit("quillon " + " ".join(args) + ": the banner is not on the screen")
    return took

# The three in turn, round by round, so that the machine's load falls on each alike.
runs = (("to the first screen (/NOBIOS --max-ticks 5)", ["/NOBIOS", "--max-ticks", "5"], banner_shown, None),
        ("to the first tick (--max-ticks 1, BIOS mode)", ["--max-ticks", "1"], None, None),
        ("gforth-fast -e bye", [], None, ["gforth-fast", "-e", "bye"]))
times = {what: [] for what, *_ in runs}
for _ in range(rounds):
    for what, args, check, program in runs:
        times[what].append(run(args, check, program))
for what, *_ in runs:
    print(f"{what}: median {statistics.median(times[what]):.1f} ms, min {min(times[what]):.1f} ms over {rounds} runs")
tick, fast = (statistics.median(times[runs[k][0]]) for k in (1, 2))
print(f"quillon to the first tick / gforth-fast -e bye: {tick / fast:.2f} by median")
EOF
