"""Emission: one function's allocated code as nasm text, with its frame and
what ES holds known across blocks; peephole.py then improves the lines.

In:  the MBlocks (before allocation, for ES) and the allocated lines of
     regalloc.py; the frame's bytes; whether the function checks the stack.
Out: the function's lines, ready for wasm8086.py to lay out.

ES: a `mov es` of a constant goes where every way in holds it already
(calls, interrupts and string copies make it unknown).
"""

import peephole
from machine import MInstr


def known_es(blocks):
    """Drops each `mov es` of a constant ES holds already on every way in.
    A function whose loops set ES to its one constant sets it again at its
    start and after each instruction that changes it, so that its loops
    find it set."""
    values = {i.value for b in blocks for i in b.instrs if i.kind == "es"}
    if len(values) == 1 and any(i.kind == "es" and b.loop_depth for b in blocks
                                for i in b.instrs):
        (value,) = values
        template = next(i for b in blocks for i in b.instrs if i.kind == "es")
        for block in blocks:
            out = [] if block is not blocks[0] else [MInstr(template.text, kind="es",
                                                            value=value)]
            for instr in block.instrs:
                out.append(instr)
                if instr.kind == "es?":
                    out.append(MInstr(template.text, kind="es", value=value))
            block.instrs = out
    preds = {b: [] for b in blocks}
    for b in blocks:
        for s in b.successors:
            preds[s].append(b)
    TOP = object()
    out = {b: TOP for b in blocks}

    def run(block, state, apply):
        kept = []
        for instr in block.instrs:
            if instr.kind == "es":
                if state == instr.value and apply:
                    continue
                state = instr.value
            elif instr.kind == "es?":
                state = None
            kept.append(instr)
        if apply:
            block.instrs = kept
        return state

    def entry(block):
        if block is blocks[0]:
            return None
        states = [out[p] for p in preds[block] if out[p] is not TOP]
        if not states:
            return TOP
        return states[0] if all(s == states[0] for s in states) else None

    changed = True
    while changed:
        changed = False
        for block in blocks:
            state = entry(block)
            result = run(block, None if state is TOP else state, False)
            if result != out[block]:
                out[block] = result
                changed = True
    for block in blocks:
        state = entry(block)
        run(block, None if state is TOP else state, True)


def written_registers(allocated):
    """SI and DI, where the function's code writes them."""
    written = set()
    for _, block_lines in allocated:
        for instr, line in block_lines:
            for part in line.split("\n"):
                words = part.replace(",", " ").split()
                if not words or words[0] in ("cmp", "test", "push", "out"):
                    continue
                if len(words) > 1 and words[1] in ("si", "di"):
                    written.add(words[1])
            written |= instr.clobbers & {"si", "di"}
            for operand in instr.operands:
                if operand.define and operand.cls in ("si", "di"):
                    written.add(operand.cls)
    return [r for r in ("si", "di") if r in written]


def function_lines(name, symbol, prefix, allocated, frame_bytes, argument_bytes, checks_stack):
    """The function's lines and the registers it saves for its caller."""
    saved = written_registers(allocated)
    lines = [f"{prefix}_frame equ {frame_bytes}", f"{symbol}:  ; {name}"]
    body = ["push bp", "mov bp, sp"]
    if frame_bytes:
        body.append(f"sub sp, {frame_bytes}")
    if checks_stack:
        body.append(f"cmp sp, stack_floor+{prefix}_need-{prefix}_frame-{argument_bytes + 4}")
        body.append("jb stack_overflow")
    body += [f"push {r}" for r in saved]
    epilogue = [f"pop {r}" for r in reversed(saved)] + \
        ["mov sp, bp", "pop bp", f"ret {argument_bytes}" if argument_bytes else "ret"]
    for block, block_lines in allocated:
        body.append(f"{block.label}:")
        for instr, line in block_lines:
            if line == "; return":
                body += epilogue
            else:
                body += [part for part in line.split("\n") if part.strip()]
    body = peephole.improve(body)
    for line in body:
        lines.append(line if line.endswith(":") and not line.startswith(("dw", "db")) else
                     "        " + line)
    return lines, saved
