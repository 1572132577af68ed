#!/usr/bin/env python3
"""Links, translates and assembles an 8086 .COM program, its module's memory
directly behind its code:
  link_8086.py --wasm-ld LD --nasm NASM --translator WASM8086.py
               --module OUT.wasm --listing OUT.asm --output OUT.COM
               [--memory-base ADDRESS] [--export NAME]... OBJECT...
               -- TRANSLATOR_ARGUMENT...
The module's stack is as deep as its deepest chain of calls needs
(tools/wasm8086/shadow_stack.py, on a first link). Without --memory-base,
the data starts at the first paragraph after the program's last byte: the
program is linked and translated with the data high, then again with the
data where that code ended, and again (with a little more room each time)
until the code ends below its data; the code's size barely depends on the
data's addresses, so the second round usually holds. With --memory-base
the data starts there, once (a program translated again with different
code, as the translator's differential test does, keeps its addresses).
"""

import argparse
import os
import subprocess
import sys

FIRST_BASE = 0x8000  # the first round's data, high above the code
ROUNDS = 5
PSP_BYTES = 0x100


def align(value, to):
    return (value + to - 1) // to * to


def run(command, what):
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode:
        sys.stderr.write(result.stdout + result.stderr)
        sys.exit(f"link_8086: {what}")
    return result.stdout


def main():
    split = sys.argv.index("--") if "--" in sys.argv else len(sys.argv)
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    for option in ("--wasm-ld", "--nasm", "--translator", "--module", "--listing", "--output"):
        parser.add_argument(option, required=True)
    parser.add_argument("--memory-base", type=lambda text: int(text, 0))
    parser.add_argument("--export", action="append", default=[])
    parser.add_argument("objects", nargs="+")
    arguments = parser.parse_args(sys.argv[1:split])
    translator_arguments = sys.argv[split + 1:]
    sys.path.insert(0, os.path.dirname(os.path.abspath(arguments.translator)))
    from shadow_stack import shadow_stack_bytes
    from wasm_module import Refusal, read_module

    def link(base, stack_bytes):
        run([arguments.wasm_ld, "--no-entry", "--allow-undefined",
             *[f"--export={name}" for name in ["ProgramMain", *arguments.export]],
             # Where the data ends and the stack's room starts, for the
             # translator's check of the stack (bss is in no data segment).
             "--export=__data_end",
             f"--global-base={base}", "-z", f"stack-size={stack_bytes}",
             # One 64 KiB page: the module's memory is the .COM's segment.
             "--initial-memory=65536", "--max-memory=65536",
             "-o", arguments.module, *arguments.objects], "wasm-ld failed")

    def translate_and_assemble(base):
        """The program's end: the first offset past its last byte."""
        run([sys.executable, "-B", arguments.translator, arguments.module, arguments.listing,
             *translator_arguments], "the translation failed")
        run([arguments.nasm, "-f", "bin", "-o", arguments.output, arguments.listing],
            f"nasm failed (a negative TIMES: the code does not end below its data at {base:#x})")
        return PSP_BYTES + os.path.getsize(arguments.output)

    base = arguments.memory_base or FIRST_BASE
    link(base, 0)
    try:
        with open(arguments.module, "rb") as f:
            module = read_module(f.read())
        stack_bytes = align(shadow_stack_bytes(module, module.exports["ProgramMain"]), 16)
    except Refusal as refusal:
        sys.exit(f"link_8086: refused: {refusal}")
    for round_number in range(ROUNDS):
        link(base, stack_bytes)
        end = translate_and_assemble(base)
        if arguments.memory_base or (round_number and end <= base):
            return 0
        # From the third round on, a paragraph more each time.
        base = align(end + 16 * max(round_number - 1, 0), 16)
    sys.exit(f"link_8086: the code still ended past its data after {ROUNDS} rounds")


if __name__ == "__main__":
    sys.exit(main())
