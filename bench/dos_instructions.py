#!/usr/bin/python3
"""MORVIK.COM counted instruction by instruction in a CPU emulator
(Unicorn, which runs as a 386 or later):
  dos_instructions.py MORVIK.COM
runs the file from 100h with the BIOS and DOS calls it makes answered here,
the vertical retrace toggling at each read and a key pressed after a few
palette passes. Prints one line:
  8086 bytes B picture N pass P stack S
the file's bytes, the instructions from the switch to mode 13h to the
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
    picture, a_pass, stack = count(program, 0x100)
    print(f"8086 bytes {len(program)} picture {picture} pass {a_pass} stack {stack}")


if __name__ == "__main__":
    main()
