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
bench_packages=(gforth)
source "$(dirname "$0")/lib.sh"

rounds=${1:-20}
python3 - "$bench_quillon" "$rounds" <<'EOF'
import statistics, subprocess, sys, time

quillon, rounds = sys.argv[1], int(sys.argv[2])

def banner_shown():
    v = open("video.bin", "rb").read()
    row = bytes(v[(4 * 80 + 8 + c) * 2] & 0x7F for c in range(64)).decode("ascii", "replace")
    return "IPS desktop kernel" in row

def wall(args, check=None, program=None):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        subprocess.run(program or [quillon, "--headless", "--dump-video", "video.bin"] + args,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        times.append((time.perf_counter() - start) * 1000)
        if check and not check():
            sys.exit("quillon " + " ".join(args) + ": the banner is not on the screen")
    return statistics.median(times), min(times)

for what, args, check in (("to the first screen (/NOBIOS --max-ticks 5)", ["/NOBIOS", "--max-ticks", "5"], banner_shown),
                          ("to the first tick (--max-ticks 1, BIOS mode)", ["--max-ticks", "1"], None)):
    med, low = wall(args, check)
    print(f"{what}: median {med:.1f} ms, min {low:.1f} ms over {rounds} runs")
    if args[-1] == "1":
        first_tick = med
fast, fast_low = wall([], program=["gforth-fast", "-e", "bye"])
print(f"gforth-fast -e bye: median {fast:.1f} ms, min {fast_low:.1f} ms over {rounds} runs;"
      f" quillon to the first tick / gforth-fast: {first_tick / fast:.2f} by median")
EOF
