#!/usr/bin/env python3
# Milliseconds from starting quillon on a pseudo-terminal of 80 x 25 until
# the desktop kernel's banner has been drawn, with nothing answering the
# start-up probe of the box characters' width. Run in a directory with the
# desktop kernel and its QUILLON.CFG (build/run):
#   cd build/run && ../../bench/first_frame.py ../vm/host/quillon
import fcntl, os, pty, select, struct, sys, termios, time

quillon = os.path.abspath(sys.argv[1])
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
times = []
for _ in range(runs):
    start = time.monotonic()
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack('HHHH', 25, 80, 0, 0))
        os.environ['TERM'] = 'xterm-256color'
        os.environ['LANG'] = 'C.UTF-8'
        os.execv(quillon, [quillon])
    seen = b''
    while b'desktop' not in seen:
        ready, _, _ = select.select([fd], [], [], 5)
        if not ready:
            sys.exit('no banner within 5 s')
        seen += os.read(fd, 65536)
    times.append((time.monotonic() - start) * 1000)
    os.write(fd, b'\x1bx')  # Alt-X
    try:
        while select.select([fd], [], [], 2)[0] and os.read(fd, 65536):
            pass
    except OSError:
        pass
    os.waitpid(pid, 0)
print(' '.join(f'{t:.0f}' for t in times), 'ms to the banner')
