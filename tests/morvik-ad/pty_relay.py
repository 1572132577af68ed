#!/usr/bin/env python3
"""A terminal between the terminal it runs in and a program: a pty of its own,
the program's output passed on at once, the bytes typed (keys and the outer
terminal's answers alike) passed on DELAY seconds late, as over a slow link.

  pty_relay.py [--delay SECONDS] [--close-on-bel] PROGRAM ARG...

The program runs in a session of its own with the pty as its controlling
terminal. With --close-on-bel it keeps the outer one instead, and a BEL typed
closes the pty: a terminal that goes away without a hang-up. Exits with the
program's status (128 + N after signal N)."""

import argparse
import fcntl
import os
import pty
import select
import struct
import sys
import termios
import time
import tty


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--delay", type=float, default=0.0)
    parser.add_argument("--close-on-bel", action="store_true")
    parser.add_argument("program", nargs=argparse.REMAINDER)
    args = parser.parse_args()

    outer = sys.stdin.fileno()
    saved = termios.tcgetattr(outer)
    master, slave = pty.openpty()
    size = fcntl.ioctl(outer, termios.TIOCGWINSZ, struct.pack("HHHH", 0, 0, 0, 0))
    fcntl.ioctl(slave, termios.TIOCSWINSZ, size)
    pid = os.fork()
    if pid == 0:
        os.close(master)
        if not args.close_on_bel:
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        os.close(slave)
        os.execvp(args.program[0], args.program)
    os.close(slave)
    tty.setraw(outer)
    on_the_way = []  # (due, bytes)
    status = None
    try:
        while True:
            timeout = None
            if on_the_way:
                timeout = max(0.0, on_the_way[0][0] - time.monotonic())
            watched = [master] if master >= 0 else []
            ready, _, _ = select.select(watched + [outer], [], [], timeout)
            if master in ready:
                try:
                    data = os.read(master, 65536)
                except OSError:
                    data = b""
                if not data:
                    break  # the program and all it started closed the pty
                os.write(sys.stdout.fileno(), data)
            if outer in ready:
                typed = os.read(outer, 4096)
                if args.close_on_bel and b"\a" in typed:
                    os.close(master)
                    master = -1
                    # The emulator's window closes: its screen goes with it.
                    os.write(sys.stdout.fileno(), b"\x1b[?1049l\x1b[?25h\x1b[0m")
                    break
                on_the_way.append((time.monotonic() + args.delay, typed))
            while on_the_way and on_the_way[0][0] <= time.monotonic():
                os.write(master, on_the_way.pop(0)[1])
        _, status = os.waitpid(pid, 0)
    finally:
        termios.tcsetattr(outer, termios.TCSANOW, saved)
    if os.WIFSIGNALED(status):
        return 128 + os.WTERMSIG(status)
    return os.WEXITSTATUS(status)


if __name__ == "__main__":
    sys.exit(main())
