"""MORVIK.COM started as DOSBox 0.74 starts a .COM, with SP at FFFEh
whatever the block DOS gave it:
  stack_in_block_test.py MORVIK.COM LISTING.asm
In a block of exactly the paragraphs it asks for, it runs to the key and
ends with errorlevel 0; in one paragraph less it says "Not enough free
memory." with errorlevel 254. No run writes a byte at or
past the end of its block. Exit 77 (skipped) without the module unicorn
(Debian's python3-unicorn, /usr/bin/python3's)."""

import os
import re
import sys

try:
    import unicorn  # noqa: F401
except ImportError:
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3", "-B"] + sys.argv)
    print("skipped: no python3 with the module unicorn (python3-unicorn)")
    sys.exit(77)

sys.path.insert(0, os.path.dirname(__file__))
from unicorn_dos import run_program  # noqa: E402


def paragraphs(size):
    return (size + 15) // 16


def main():
    program_path, listing_path = sys.argv[1:]
    with open(program_path, "rb") as f:
        program = f.read()
    with open(listing_path) as f:
        stack_needed = int(re.search(r"^stack_needed equ (\d+)$", f.read(), re.M).group(1))
    least = paragraphs(stack_needed)
    cases = [
        # name, paragraphs, errorlevel, output
        ("the paragraphs it asks for", least, 0, ""),
        ("one paragraph less", least - 1, 254, "Not enough free memory.\r\n"),
    ]
    failures = 0
    for name, block, errorlevel, output in cases:
        run = run_program(program, 0x100, block)
        problems = []
        if run["exit_code"] != errorlevel:
            problems.append(f"errorlevel {run['exit_code']}, expected {errorlevel}")
        if run["output"] != output:
            problems.append(f"printed {run['output']!r}")
        if run["past_block"]:
            past = sorted(run["past_block"])
            problems.append(f"wrote {len(past)} bytes past its block, {past[0]:#06x} to "
                            f"{past[-1]:#06x}")
        print(f"{name} ({block} paragraphs): {'; '.join(problems) or 'as expected'}")
        failures += bool(problems)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
