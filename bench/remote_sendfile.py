#!/usr/bin/env python3
"""Times SENDFILE of a 200-line source between two quillons in real time.

The remote and the operator end each run in a copy of their run directory,
at the bit rate given, joined through socat pseudo-terminal pairs to this
script, which passes the bytes on and reads the telemetry: the time runs from
the first command block byte to the frame that shows the last block accepted.

    bench/remote_sendfile.py BUILD_DIR BAUD [LINES]
"""
import os, select, shutil, signal, subprocess, sys, tempfile, time

build, baud = os.path.abspath(sys.argv[1]), sys.argv[2]
lines = int(sys.argv[3]) if len(sys.argv) > 3 else 200
sync = bytes([0x39, 0x15, 0xED, 0x30])
tmp = tempfile.mkdtemp(prefix="quillon-bench-")
procs = []


def run_dir(name):
    d = os.path.join(tmp, name)
    shutil.copytree(os.path.join(build, "run", name), d)
    cfg = os.path.join(d, "QUILLON.CFG")
    text = open(cfg).read().replace("SETTINGS = 9600,N,8,1", "SETTINGS = %s,N,8,1" % baud)
    open(cfg, "w").write(text)
    return d


def pair(name):
    a, b = os.path.join(tmp, name + "-line"), os.path.join(tmp, name + "-test")
    procs.append(subprocess.Popen(["socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b],
                                  stderr=subprocess.DEVNULL))
    for _ in range(500):
        if os.path.exists(a) and os.path.exists(b):
            break
        time.sleep(0.01)
    fd = os.open(b, os.O_RDWR | os.O_NOCTTY)
    subprocess.run(["stty", "-F", b, "raw", "-echo"], check=False)
    return a, fd


def main():
    remote, operator = run_dir("remote"), run_dir("operator")
    with open(os.path.join(operator, "COUNT.IPS"), "w", newline="") as f:
        f.write("0 VAR N 0 VAR S\r\n")
        for k in range(2, lines + 1):
            f.write("N @ 1 + N ! S @ %d + S ! ( line %d )\r\n" % (k, k))
        f.write("S @ . N @ .\r\n")
    open(os.path.join(operator, "keys.txt"), "w").write('S" COUNT.IPS " SENDFILE\n')
    rline, rfd = pair("remote")
    oline, ofd = pair("operator")
    quillon = os.path.join(build, "vm/host/quillon")
    procs.append(subprocess.Popen([quillon, "--headless", "--com1", rline], cwd=remote,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    procs.append(subprocess.Popen([quillon, "--headless", "--com1", oline, "--keys", "keys.txt"], cwd=operator,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    expect_sum = sum(range(2, lines + 1))
    start = None
    blocks = 0
    tail = b""
    frames = bytearray()
    first_frame = None
    deadline = time.time() + 900
    while time.time() < deadline:
        ready, _, _ = select.select([rfd, ofd], [], [], 1.0)
        if ofd in ready:
            b = os.read(ofd, 4096)
            if b and start is None:
                start = time.time()
            seen = tail + b
            blocks += seen.count(sync)
            tail = seen[-3:]
            os.write(rfd, b)
        if rfd in ready:
            b = os.read(rfd, 4096)
            os.write(ofd, b)
            frames += b
            while True:
                i = frames.find(sync)
                if i < 0 or len(frames) < i + 518:
                    break
                data = frames[i + 4:i + 516]
                del frames[:i + 518]
                counter = data[0] | data[1] << 8
                accepted = data[2] | data[3] << 8
                if start is not None and first_frame is None:
                    first_frame = counter
                rows = data[64:].decode("latin-1")
                if os.environ.get("BENCH_TRACE"):
                    print(counter, accepted, blocks, repr(rows.strip()[:80]), file=sys.stderr)
                if start is not None and accepted > 0 and "unknown" in rows:
                    print("error on the remote:", rows)
                    return 1
                if start is not None and accepted >= 1 and counter > (first_frame or 0):
                    last = (counter, accepted, time.time() - start)
                    if accepted == blocks and blocks > 0 and ("%d %d" % (expect_sum, lines - 1)) in rows:
                        print("baud %s: %d lines, %d blocks in %.1f s, %.2f s per block, %d frames"
                              % (baud, lines, accepted, last[2], last[2] / accepted, counter - first_frame))
                        return 0
    print("no end within the deadline")
    return 1


try:
    status = main()
finally:
    for p in reversed(procs):
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(5)
        except subprocess.TimeoutExpired:
            p.kill()
    shutil.rmtree(tmp, ignore_errors=True)
sys.exit(status)
