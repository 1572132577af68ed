#!/usr/bin/env python3
"""A terminal between the terminal it runs in and a program: a pty of its own,
the program's output passed on, the bytes typed (keys and the outer
terminal's answers alike) passed on DELAY seconds late, as over a far link.

  pty_relay.py [--delay SECONDS] [--rate BITS] [--damage N] [--record FILE]
               [--repeat-answer N] [--record-typed FILE] [--close-on-bel]
               PROGRAM ARG...

--rate passes bytes both ways at BITS bit/s (ten bits a byte, as a modem's
serial line); what waits, waits in the pty as in a modem's buffers.
--damage N garbles the final byte of every Nth status answer typed (DA1's),
as line noise would: to the program, an answer that never came.
--repeat-answer N passes the first status answer typed on N times over (a
terminal or a multiplexer that repeats itself).
--record writes the program's output, as passed on, to FILE; --record-typed
the bytes typed, as passed on to the program. SIGUSR1 stops
reading the program's output (a terminal that stops reading), SIGUSR2 reads
on. The program runs in a session of its own with the pty as its
controlling terminal. With --close-on-bel it keeps the outer one instead,
and a BEL typed closes the pty: a terminal that goes away without a hang-up.
Exits with the program's status (128 + N after signal N)."""

import argparse
import fcntl
import os
import pty
import re
import select
import signal
import struct
import sys
import termios
import time
import tty


class Throttle:
    """Bytes queued for one direction, let through at a rate."""

    def __init__(self, rate):
        self.bytes_a_second = rate / 10 if rate else None
        self.queue = bytearray()
        self.allowed = 0.0
        self.since = time.monotonic()

    def take(self, now):
        """What may go now."""
        if self.bytes_a_second is None:
            out, self.queue = bytes(self.queue), bytearray()
            return out
        self.allowed = min(self.allowed + (now - self.since) * self.bytes_a_second,
                           max(1.0, self.bytes_a_second / 50))
        self.since = now
        count = min(len(self.queue), int(self.allowed))
        out = bytes(self.queue[:count])
        del self.queue[:count]
        self.allowed -= count
        return out

    def next_due(self, now):
        if not self.queue or self.bytes_a_second is None:
            return now if self.queue else None
        return now + max(0.0, 1 - self.allowed) / self.bytes_a_second


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--delay", type=float, default=0.0)
    parser.add_argument("--rate", type=int, default=0)
    parser.add_argument("--damage", type=int, default=0)
    parser.add_argument("--repeat-answer", type=int, default=0)
    parser.add_argument("--record")
    parser.add_argument("--record-typed")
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
    # What is typed is read while the far end takes the output, however
    # slowly: its writes never block.
    screen = sys.stdout.fileno()
    screen_flags = fcntl.fcntl(screen, fcntl.F_GETFL)
    fcntl.fcntl(screen, fcntl.F_SETFL, screen_flags | os.O_NONBLOCK)
    unwritten = bytearray()
    reading = [True]
    signal.signal(signal.SIGUSR1, lambda *_: reading.__setitem__(0, False))
    signal.signal(signal.SIGUSR2, lambda *_: reading.__setitem__(0, True))
    record = open(args.record, "wb", buffering=0) if args.record else None
    record_typed = open(args.record_typed, "wb", buffering=0) if args.record_typed else None
    on_the_way = []  # (due, bytes) typed
    to_outer, to_program = Throttle(args.rate), Throttle(args.rate)
    answers = [0]

    def damage(match):
        answers[0] += 1
        return match.group(0)[:-1] + b"x" if answers[0] % args.damage == 0 else match.group(0)

    repeated = [False]

    def repeat(match):
        if repeated[0]:
            return match.group(0)
        repeated[0] = True
        return match.group(0) * args.repeat_answer

    status = None
    program_done = False
    try:
        while True:
            now = time.monotonic()
            dues = [d for d in (on_the_way[0][0] if on_the_way else None,
                                to_outer.next_due(now), to_program.next_due(now)) if d is not None]
            timeout = max(0.0, min(dues) - now) if dues else None
            if not reading[0]:
                timeout = 0.05 if timeout is None else min(timeout, 0.05)
            # The program's output is read as the other end takes it, a piece
            # at a time, so that what is typed is not held up behind it.
            watched = ([master] if master >= 0 and reading[0] and not program_done and
                       len(to_outer.queue) + len(unwritten) < 4096 else [])
            try:
                ready, writable, _ = select.select(watched + [outer], [screen] if unwritten else [],
                                                   [], timeout)
            except InterruptedError:
                continue
            if master in ready:
                try:
                    data = os.read(master, 4096)
                except OSError:
                    data = b""
                if not data:
                    program_done = True  # the program and all it started closed the pty
                to_outer.queue += data
            if outer in ready:
                typed = os.read(outer, 4096)
                if args.close_on_bel and b"\a" in typed:
                    os.close(master)
                    master = -1
                    # The emulator's window closes: its screen goes with it.
                    fcntl.fcntl(screen, fcntl.F_SETFL, screen_flags)
                    os.write(screen, bytes(unwritten) + b"\x1b[?1049l\x1b[?25h\x1b[0m")
                    break
                if args.damage:
                    typed = re.sub(rb"\x1b\[\?[0-9;]*c", damage, typed)
                if args.repeat_answer:
                    typed = re.sub(rb"\x1b\[\?[0-9;]*c", repeat, typed)
                on_the_way.append((time.monotonic() + args.delay, typed))
            now = time.monotonic()
            while on_the_way and on_the_way[0][0] <= now:
                to_program.queue += on_the_way.pop(0)[1]
            out = to_outer.take(now)
            if out and record:
                record.write(out)
            unwritten += out
            if unwritten:
                try:
                    del unwritten[:os.write(screen, unwritten)]
                except BlockingIOError:
                    pass
            typed = to_program.take(now)
            if typed and record_typed:
                record_typed.write(typed)
            if typed and master >= 0:
                try:
                    os.write(master, typed)
                except OSError:
                    pass
            if program_done and not to_outer.queue and not unwritten:
                break
        _, status = os.waitpid(pid, 0)
    finally:
        fcntl.fcntl(screen, fcntl.F_SETFL, screen_flags)
        termios.tcsetattr(outer, termios.TCSANOW, saved)
    if os.WIFSIGNALED(status):
        return 128 + os.WTERMSIG(status)
    return os.WEXITSTATUS(status)


if __name__ == "__main__":
    sys.exit(main())
