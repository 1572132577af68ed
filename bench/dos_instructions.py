#!/usr/bin/python3
"""MORVIK.COM's two codes counted instruction by instruction in a CPU
emulator (Unicorn, which runs as a 386 or later):
  dos_instructions.py MORVIK.COM MORVIK386.COM
runs the whole file from 100h (its start picks the 386 code) and then from
the first byte after the 386 code (the 8086 code), each with the BIOS and
DOS calls it makes answered here, the vertical retrace toggling at each
read and a key pressed after a few palette passes. Prints a line a code:
  CODE bytes B picture N pass P stack S
the code's bytes, the instructions from the switch to mode 13h to the
first retrace wait (the whole picture drawn), those of one palette pass
(from one retrace to the next) and the bytes of stack it used."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "dos"))
from unicorn_dos import PASSES, run_program  # noqa: E402


def count(program, start):
    state = run_program(program, start)
    retraces = state["retraces"]
    if state["mode_at"] is None or len(retraces) <= PASSES:
        raise SystemExit("dos_instructions: the program did not reach its palette passes")
    return retraces[0] - state["mode_at"], retraces[PASSES] - retraces[PASSES - 1], \
        0xFFFE - state["least_sp"]


def main():
    with open(sys.argv[1], "rb") as f:
        program = f.read()
    with open(sys.argv[2], "rb") as f:
        code386 = len(f.read())
    for name, start, size in (("386", 0x100, code386),
                              ("8086", 0x100 + code386, len(program) - code386)):
        picture, a_pass, stack = count(program, start)
        print(f"{name} bytes {size} picture {picture} pass {a_pass} stack {stack}")


if __name__ == "__main__":
    main()
