#!/usr/bin/python3
"""MORVIK.COM's 8086 code function by function, beside the WebAssembly it
was made from:
  dos_functions.py MORVIK.COM LISTING.asm MODULE.wasm
Assembles the translator's listing again for its symbols, runs the 8086
code in a CPU emulator (tests/dos/unicorn_dos.py) and prints a row a
function: its WebAssembly body's bytes, its 8086 bytes, the instructions
it executed from the switch to mode 13h to the first retrace (the whole
picture) and in one palette pass (its own, not its callees'); the
run-time's routines in one row. So a regression in one construct shows
in the function that has it."""

import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "dos"))
sys.path.insert(0, os.path.join(HERE, "..", "tools", "wasm8086"))
from unicorn_dos import PASSES, run_program  # noqa: E402
from wasm_module import read_module  # noqa: E402


def symbols_of(listing):
    with tempfile.TemporaryDirectory() as work:
        main = os.path.join(work, "main.asm")
        with open(main, "w") as f:
            f.write(f'[map symbols {work}/out.map]\n%include "{listing}"\n')
        subprocess.run(["nasm", "-f", "bin", "-o", os.path.join(work, "out.com"), main],
                       check=True, cwd=os.path.dirname(listing))
        symbols = {}
        with open(os.path.join(work, "out.map")) as f:
            for line in f:
                match = re.match(r"^\s*([0-9A-F]+)\s+(?:[0-9A-F]+\s+)?(\S+)\s*$", line)
                if match:
                    symbols[match.group(2)] = int(match.group(1), 16)
    return symbols


def main():
    program_path, listing, module_path = sys.argv[1:]
    with open(program_path, "rb") as f:
        program = f.read()
    with open(module_path, "rb") as f:
        module = read_module(f.read())
    names = {}
    with open(listing) as f:
        for line in f:
            match = re.match(r"^(f\d+):  ; (.*)$", line)
            if match:
                names[match.group(1)] = match.group(2)
    symbols = symbols_of(listing)
    starts = sorted((address, name) for name, address in symbols.items()
                    if name in names or name == "runtime_start" or name == "program_end")
    end = symbols["program_end"]
    regions = [(address, name if name in names else "run-time") for address, name in starts
               if address < end]
    bounds = [address for address, _ in regions] + [end]
    owner = {}
    counts = {name: [0, 0] for _, name in regions}

    def on_code(offset, state):
        if offset not in owner:
            region = max(k for k, address in enumerate(bounds[:-1]) if address <= offset) \
                if bounds[0] <= offset < end else None
            owner[offset] = regions[region][1] if region is not None else None
        name = owner[offset]
        if name is None or state["mode_at"] is None:
            return
        retraces = len(state["retraces"])
        if retraces == 0:
            counts[name][0] += 1
        elif retraces == PASSES:
            counts[name][1] += 1

    run_program(program, 0x100, on_code=on_code)
    sizes = {}
    for k, (address, name) in enumerate(regions):
        sizes[name] = sizes.get(name, 0) + bounds[k + 1] - address
    print("| function | WebAssembly bytes | 8086 bytes | instructions to the picture | in a pass |")
    print("|---|---|---|---|---|")
    rows = []
    for name, size in sizes.items():
        wasm = module.functions[int(name[1:])].wasm_bytes if name in names else 0
        label = names.get(name, name)
        rows.append((counts[name][0], f"| {label} | {wasm or '—'} | {size} | {counts[name][0]:,} | "
                                      f"{counts[name][1]:,} |"))
    for _, row in sorted(rows, reverse=True):
        print(row)


if __name__ == "__main__":
    main()
