#!/usr/bin/env python3
"""The translator refuses, naming the instruction and the function, what it
does not translate, and lays out nothing that does not fit the segment:
  wasm8086_refusal_test.py TOOLS_DIR
Each case is a small module written byte by byte. Then each fault of
planted_faults.py that this test must catch is planted in turn, and some
case's outcome must change."""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def leb(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def sleb(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if (value == 0 and not byte & 0x40) or (value == -1 and byte & 0x40):
            out.append(byte)
            return bytes(out)
        out.append(byte | 0x80)


def section(code, payload):
    return bytes([code]) + leb(len(payload)) + payload


def vector(items):
    return leb(len(items)) + b"".join(items)


def name(text):
    return leb(len(text)) + text.encode()


def module(body, params=b"", results=b"", imports=(), stack_pointer=0x7000, data=(), memories=1,
           pages=1, locals=b"", callees=(), data_end=0):
    """One function "f" (exported as ProgramMain) with the given code bytes
    and locals (their declaration's bytes), and after it, as "g", "h" and so
    on, the callees: each a body of a function () -> () with one i32 local.
    The imports have f's type. data_end, as the link's __data_end, is where
    the module's stack has its room (up to stack_pointer); None leaves it out."""
    types = [b"\x60" + vector([bytes([p]) for p in params]) + vector([bytes([r]) for r in results]),
             b"\x60\x00\x00"]
    import_entries = [name("env") + name(field) + b"\x00" + leb(0) for field in imports]
    parts = [b"\0asm\1\0\0\0", section(1, vector(types))]
    if import_entries:
        parts.append(section(2, vector(import_entries)))
    parts.append(section(3, vector([leb(0)] + [leb(1)] * len(callees))))
    parts.append(section(5, vector([b"\x01" + leb(pages) + leb(pages)] * memories)))
    globals_ = [b"\x7f\x01\x41" + sleb(stack_pointer) + b"\x0b"]
    exports = [name("ProgramMain") + b"\x00" + leb(len(imports))]
    if data_end is not None:
        globals_.append(b"\x7f\x00\x41" + sleb(data_end) + b"\x0b")
        exports.append(name("__data_end") + b"\x03" + leb(1))
    parts.append(section(6, vector(globals_)))
    parts.append(section(7, vector(exports)))
    codes = [(locals or vector([])) + body + b"\x0b"]
    codes += [vector([leb(1) + b"\x7f"]) + callee + b"\x0b" for callee in callees]
    parts.append(section(10, vector([leb(len(code)) + code for code in codes])))
    if data:
        parts.append(section(11, vector([b"\x00\x41" + sleb(address) + b"\x0b" + leb(len(d)) + d
                                         for address, d in data])))
    function_names = vector([leb(len(imports) + k) + name(text)
                             for k, text in enumerate("fghijk"[:1 + len(callees)])])
    names = section(0, name("name") + bytes([1]) + leb(len(function_names)) + function_names +
                    bytes([7]) + leb(len(vector([leb(0) + name("__stack_pointer")]))) +
                    vector([leb(0) + name("__stack_pointer")]))
    parts.append(names)
    return b"".join(parts)


# clang's frames on the module's stack (global 0): the prologue takes BYTES
# into local 0, the epilogue gives them back; a leaf takes them without
# moving the pointer.
def prologue(size):
    return b"\x23\x00\x41" + sleb(size) + b"\x6b\x22\x00\x24\x00"


def epilogue(size):
    return b"\x20\x00\x41" + sleb(size) + b"\x6a\x24\x00"


def leaf_frame(size):
    return b"\x23\x00\x41" + sleb(size) + b"\x6b\x21\x00"


def call(index):
    return b"\x10" + leb(index)


ONE_LOCAL = vector([leb(1) + b"\x7f"])
# f (32 bytes) calls g, a leaf (16), and h (48), which calls g: the deepest
# chain is f, h, g, 96 bytes.
FRAMES = dict(locals=ONE_LOCAL, callees=[leaf_frame(16), prologue(48) + call(1) + epilogue(48)])
FRAMES_BODY = prologue(32) + call(1) + call(2) + epilogue(32)


I32_CONST = b"\x41"
CASES = [
    # (what, module bytes, expected part of the message; None: accepted)
    ("a function the translator takes", module(I32_CONST + sleb(5) + b"\x1a"), None),
    ("floating point", module(b"\x43\x00\x00\x80\x3f\x43\x00\x00\x80\x3f\x92\x1a"),
     "floating point (f32.const) in f"),
    ("call_indirect", module(I32_CONST + sleb(0) + b"\x11\x01\x00"), "call_indirect (tables) in f"),
    ("an unknown import", module(b"\x10\x00", imports=["Beep"]),
     "a call of the import Beep, which the translator does not know in f"),
    ("an import of another signature", module(b"\x10\x00", imports=["PortIn"]),
     "the import PortIn with a signature other than (i32) -> i32 in f"),
    ("an import without its result", module(b"\x20\x00\x10\x00", params=b"\x7f",
                                            imports=["PortIn"]),
     "the import PortIn with a signature other than (i32) -> i32 in f"),
    ("a block of several results", module(b"\x02\x00\x0b"), "(multi-value) in f"),
    ("an interrupt number from a variable",
     module(b"\x20\x00\x20\x01\x10\x00", params=b"\x7f\x7e", results=b"\x7e",
            imports=["SoftwareInterrupt"]),
     "an interrupt number that is not a constant in f"),
    ("the flags of an interrupt another function made",
     module(b"\x10\x00", results=b"\x7f", imports=["InterruptFlags"]),
     "InterruptFlags without a SoftwareInterrupt of its own function in f"),
    ("two memories", module(b"", memories=2), "a module with more than one memory"),
    ("a memory of two pages", module(b"", pages=2), "a memory of 2 pages (more than one)"),
    ("a module that leaves no room for the 8086 stack", module(b"", stack_pointer=0xFF00),
     "a layout that does not fit 64 KiB"),
    # The stack's bound exactly: above the module's use, 512 bytes for the
    # BIOS and DOS, then this function's 22 (its frame, 4; the return
    # address, 2; the run-time's deepest routine, 16) up to 0xFFFE.
    ("a module whose 8086 stack just fits", module(b"", stack_pointer=0xFFFE - 512 - 22), None),
    ("a module whose 8086 stack misses by a byte",
     module(b"", stack_pointer=0xFFFE - 512 - 22 + 1), "a layout that does not fit 64 KiB"),
    ("a module that does not say where its data ends", module(b"", data_end=None),
     "a module that does not export __data_end"),
    ("a module stack that just holds the deepest chain of frames",
     module(FRAMES_BODY, data_end=0x7000 - 96, **FRAMES), None),
    ("a module stack a frame short of the deepest chain",
     module(FRAMES_BODY, data_end=0x7000 - 80, **FRAMES),
     "a module stack of 80 bytes (from 0x6fb0 to 0x7000), where its calls take up to 96"),
    ("a frame of a size known only as it runs",
     module(b"\x23\x00\x20\x00\x6b\x24\x00", params=b"\x7f"),
     "a use of __stack_pointer other than a constant frame in f"),
    ("a frame aligned beyond 16 bytes",
     module(b"\x23\x00\x41\x20\x6b\x41\x60\x71\x22\x00\x24\x00", locals=ONE_LOCAL),
     "a change of __stack_pointer other than a constant frame in f"),
    ("two frames, the second below the first",
     module(prologue(32) + prologue(16) + epilogue(16) + epilogue(32), locals=ONE_LOCAL),
     "more than one frame on the module's stack in f"),
    ("a frame given back from a local written again",
     module(prologue(32) + b"\x41\x00\x21\x00" + epilogue(32), locals=ONE_LOCAL),
     "a frame given back from a local written more than once in f"),
    ("a recursion through a function with a frame",
     module(call(1), callees=[prologue(16) + call(1) + epilogue(16)]),
     "a cycle of calls through g, which takes a frame of the module's stack"),
    ("a recursion without frames", module(call(0)), None),
]


def outcomes(tools, work, fault=None):
    """Each case's outcome: translated, refused or crashed, and the
    translator's message."""
    runtime = os.path.join(os.path.dirname(tools), "..", "platforms", "dos", "runtime8086.asm")
    planted = [os.path.join(HERE, "planted_faults.py"), fault] if fault else []
    results = []
    for what, data, expected in CASES:
        path = os.path.join(work, "case.wasm")
        with open(path, "wb") as f:
            f.write(data)
        result = subprocess.run(
            [sys.executable, "-B", *planted, os.path.join(tools, "wasm8086.py"), path,
             os.path.join(work, "case.asm"), "--entry", "ProgramMain", "--runtime", runtime],
            capture_output=True, text=True)
        outcome = {0: "translated", 1: "refused"}.get(result.returncode, "crashed")
        if "Traceback" in result.stderr:
            outcome = "crashed"
        results.append((outcome, result.stderr.strip()))
    return results


def main():
    tools = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        correct = outcomes(tools, work)
        for (what, _, expected), (outcome, message) in zip(CASES, correct):
            ok = outcome == "translated" if expected is None else \
                outcome == "refused" and expected in message
            print(f"{'ok' if ok else 'FAILED'}: {what}: {message or 'translated'}")
            failures += not ok
        listing = subprocess.run([sys.executable, "-B", os.path.join(HERE, "planted_faults.py"),
                                  "--list"], capture_output=True, text=True, check=True)
        for line in listing.stdout.splitlines():
            fault, test = line.split()[:2]
            if test != "wasm8086_refusals":
                continue
            # A crash is not a wrong translation: only a changed outcome counts.
            changed = [what for (what, _, _), before, after in
                       zip(CASES, correct, outcomes(tools, work, fault))
                       if before != after and after[0] != "crashed"]
            print(f"planted fault {fault}: {'caught (' + changed[0] + ')' if changed else 'NOT caught'}")
            failures += not changed
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
