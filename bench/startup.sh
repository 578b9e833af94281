#!/usr/bin/env bash
# Start-up of quillon on the desktop kernel, headless, as wall time of whole
# runs (process start to exit), median and min of ROUNDS runs:
#  - to the first screen: /NOBIOS --max-ticks 5, by which time the kernel has
#    cleared SCREEN and written its banner (checked in the video dump);
#  - to the first tick: --max-ticks 1 in the default BIOS mode, where the
#    tick that the kernel's load posted is serviced after the first step.
#
#   bench/startup.sh [ROUNDS]     default: 20
set -u
source "$(dirname "$0")/../scripts/common.sh"
ips_need_packages "${ips_packages[@]}"
ips_build "$ips_root/build" -DCMAKE_BUILD_TYPE=Release -DIPS_TESTS=OFF >/dev/null

rounds=${1:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$ips_root"/build/run/. "$work"/
cd "$work" || exit 1

python3 - "$ips_root/build/vm/host/quillon" "$rounds" <<'EOF'
import statistics, subprocess, sys, time

quillon, rounds = sys.argv[1], int(sys.argv[2])

def banner_shown():
    v = open("video.bin", "rb").read()
    row = bytes(v[(4 * 80 + 8 + c) * 2] & 0x7F for c in range(64)).decode("ascii", "replace")
    return "IPS desktop kernel" in row

def wall(args, check=None):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        subprocess.run([quillon, "--headless", "--dump-video", "video.bin"] + args,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        times.append((time.perf_counter() - start) * 1000)
        if check and not check():
            sys.exit("quillon " + " ".join(args) + ": the banner is not on the screen")
    return statistics.median(times), min(times)

for what, args, check in (("to the first screen (/NOBIOS --max-ticks 5)", ["/NOBIOS", "--max-ticks", "5"], banner_shown),
                          ("to the first tick (--max-ticks 1, BIOS mode)", ["--max-ticks", "1"], None)):
    med, low = wall(args, check)
    print(f"{what}: median {med:.1f} ms, min {low:.1f} ms over {rounds} runs")
EOF
