#!/usr/bin/env python3
"""The module's own stack (clang's shadow stack, `__stack_pointer`): the
bytes of it the deepest chain of calls from a root uses.

In:  a Module of wasm_module and a root function's index.
Out: shadow_stack_bytes(module, root), the bytes below __stack_pointer's
     initial value that any run from the root can use; or a Refusal naming
     the function that keeps it from being known.

A function's frame is what its prologue subtracts from __stack_pointer:
clang's `global.get; i32.const N; i32.sub` (then `local.tee L; global.set`,
or no set at all in a leaf, which works below the pointer). It may give the
frame back only as its epilogue does, `local.get L; i32.const N; i32.add;
global.set`, from the local the prologue set and nothing else writes.
Anything else that reads or writes __stack_pointer (an alloca of a
variable size, a frame aligned beyond 16 bytes) is refused by the function's
name, as is a cycle of calls through a function with a frame, whose depth
has no bound. A cycle whose functions have no frames adds nothing. Imports
(the platform's calls, expanded in place) use no frame.

  shadow_stack.py MODULE.wasm ENTRY
prints the bytes for the exported function ENTRY (for the build's link,
which sizes the stack with it).
"""

import sys

from wasm_module import Refusal, read_module


def stack_pointer_index(module):
    for index, name in module.global_names.items():
        if name == "__stack_pointer":
            return index
    raise Refusal("a module without __stack_pointer")


def frame_bytes(function, stack_pointer):
    """The bytes the function takes below the __stack_pointer it was called with."""
    body = function.body
    frames = []
    frame_locals = set()
    for k, (op, immediate) in enumerate(body):
        if op == "global.get" and immediate == stack_pointer:
            if k + 2 < len(body) and body[k + 1][0] == "i32.const" and \
                    body[k + 2][0] == "i32.sub" and body[k + 1][1] < 0x10000:
                frames.append(body[k + 1][1])
                if k + 3 < len(body) and body[k + 3][0] in ("local.set", "local.tee"):
                    frame_locals.add(body[k + 3][1])
                continue
            raise Refusal(f"a use of __stack_pointer other than a constant frame in {function.name}")
    # A second frame could be taken below the first.
    if len(frames) > 1:
        raise Refusal(f"more than one frame on the module's stack in {function.name}")
    frame = frames[0] if frames else 0
    restoring = set()
    for k, (op, immediate) in enumerate(body):
        if op != "global.set" or immediate != stack_pointer:
            continue
        prologue = k >= 4 and body[k - 1][0] == "local.tee" and body[k - 2][0] == "i32.sub" and \
            body[k - 3][0] == "i32.const" and body[k - 4] == ("global.get", stack_pointer)
        epilogue = k >= 3 and body[k - 1][0] == "i32.add" and body[k - 2][0] == "i32.const" and \
            body[k - 2][1] == frame and body[k - 3][0] == "local.get" and \
            body[k - 3][1] in frame_locals
        if not (prologue or epilogue):
            raise Refusal(f"a change of __stack_pointer other than a constant frame in "
                          f"{function.name}")
        if epilogue:
            restoring.add(body[k - 3][1])
    # An epilogue gives back what the prologue took only if nothing else
    # writes the local it reads.
    for local in restoring:
        if sum(op in ("local.set", "local.tee") and immediate == local
               for op, immediate in body) > 1:
            raise Refusal(f"a frame given back from a local written more than once in "
                          f"{function.name}")
    return frame


def callees(function):
    return sorted({immediate for op, immediate in function.body if op == "call"})


def shadow_stack_bytes(module, root):
    stack_pointer = stack_pointer_index(module)
    frames = {}
    known = {}  # depths found without meeting a cycle

    def frame(index):
        if index not in frames:
            function = module.functions[index]
            frames[index] = 0 if function.imported else frame_bytes(function, stack_pointer)
        return frames[index]

    def depth(index, active):
        """(bytes, whether a cycle was met below): a depth found while part
        of a cycle was on the path may miss the rest of it, so only those
        without are kept."""
        if index in known:
            return known[index], False
        function = module.functions[index]
        if function.imported:
            return 0, False
        if index in active:
            cycle = active[active.index(index):]
            framed = [module.functions[k].name for k in cycle if frame(k)]
            if framed:
                raise Refusal(f"a cycle of calls through {framed[0]}, which takes a frame of the "
                              f"module's stack: its depth has no bound")
            return 0, True
        deepest, met_cycle = 0, False
        for callee in callees(function):
            below, cycle_below = depth(callee, active + [index])
            deepest = max(deepest, below)
            met_cycle |= cycle_below
        total = frame(index) + deepest
        if not met_cycle:
            known[index] = total
        return total, met_cycle

    return depth(root, [])[0]


def main():
    path, entry = sys.argv[1:]
    try:
        with open(path, "rb") as f:
            module = read_module(f.read())
        if entry not in module.exports:
            raise Refusal(f"no exported function {entry}")
        print(shadow_stack_bytes(module, module.exports[entry]))
    except Refusal as refusal:
        print(f"shadow_stack: refused: {refusal}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
