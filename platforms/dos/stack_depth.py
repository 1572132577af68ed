#!/usr/bin/env python3
"""The deepest stack a g++ DOS program can use, from the call graphs g++
writes with -fcallgraph-info=su (one .ci file an object), as a line of
linker script for the start-up's memory check:

  stack_depth.py ENTRY OUTPUT.ld FILE.ci...

writes "__stack_depth = N;": the bytes of the deepest chain of calls from
ENTRY, each function's own use as g++ gives it (its return address
included); a function no file describes is the start-up's assembly, which
uses nothing beyond its return address. Refuses, naming the function, a
chain with no bound: a cycle of calls, or a function whose use g++ cannot
bound.
"""

import re
import sys

NODE = re.compile(r'node: \{ title: "([^"]+)" label: "([^"]*)"')
EDGE = re.compile(r'edge: \{ sourcename: "([^"]+)" targetname: "([^"]+)"')
USAGE = re.compile(r"(\d+) bytes \((static|dynamic,bounded|dynamic)\)")
RETURN_ADDRESS = 4  # calll, in 16-bit code compiled as 32-bit


def read_graphs(paths):
    usage, calls, names = {}, {}, {}
    for path in paths:
        with open(path) as f:
            text = f.read()
        for title, label in NODE.findall(text):
            names.setdefault(title, label.split("\\n")[0])
            found = USAGE.search(label)
            if found:
                if found.group(2) == "dynamic":
                    raise SystemExit(f"stack_depth: no bound on the stack of {names[title]}")
                usage[title] = int(found.group(1))
        for source, target in EDGE.findall(text):
            calls.setdefault(source, []).append(target)
    return usage, calls, names


def depth(function, usage, calls, names, active=()):
    if function in active:
        raise SystemExit(f"stack_depth: {names.get(function, function)} is on a cycle of calls")
    if function not in usage:
        return RETURN_ADDRESS  # assembly
    below = 0
    for callee in calls.get(function, ()):
        below = max(below, depth(callee, usage, calls, names, active + (function,)))
    return usage[function] + below


def main():
    entry, output, *paths = sys.argv[1:]
    usage, calls, names = read_graphs(paths)
    if entry not in usage:
        raise SystemExit(f"stack_depth: no function {entry}")
    with open(output, "w") as f:
        f.write(f"__stack_depth = {depth(entry, usage, calls, names)};\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
