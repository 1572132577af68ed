"""Live ranges split around loops, before register allocation: a value a
loop reads but does not change gets a copy of its own for the loop, made on
the way in.

In:  the MBlocks of one function (selection.py's, ES already settled).
Out: the same blocks, each loop's reads of such values renamed to the
     loop's copy, and the copies at the end of each block that enters the
     loop from outside, before its jumps (a move changes no flag).

So a value that lives across calls or through the whole function, and is
spilled there, can still have a register inside the loop that reads it:
the allocator sees two short ranges instead of one long one, and when both
get the same register the copy is a move of a register to itself and goes.
"""

from loops import loop_body
from machine import D, MInstr, U


def natural_loops(blocks):
    """(header, set of blocks) for each back edge, outermost first."""
    order = {b: k for k, b in enumerate(blocks)}
    preds = {b: [] for b in blocks}
    for b in blocks:
        for s in b.successors:
            preds[s].append(b)
    loops = {}
    for b in blocks:
        for s in b.successors:
            if order[s] <= order[b]:  # a jump back
                loops.setdefault(s, set()).update(loop_body(s, b, preds.__getitem__))
    return sorted(loops.items(), key=lambda item: -len(item[1])), preds


def split_around_loops(blocks, new_vreg):
    loops, preds = natural_loops(blocks)
    for header, body in loops:
        defined = set()
        read = []
        for block in body:
            for instr in block.instrs:
                defined.update(instr.defs())
                read += [v for v in instr.uses() if v not in read]
        candidates = [v for v in read if v not in defined]
        if not candidates:
            continue
        entries = [p for p in preds[header] if p not in body]
        if not entries:
            continue
        renamed = {v: new_vreg() for v in candidates}
        for block in body:
            for instr in block.instrs:
                for operand in instr.operands:
                    if operand.use and operand.vreg in renamed:
                        operand.vreg = renamed[operand.vreg]
        for entry in entries:
            position = next(k for k, instr in enumerate(entry.instrs) if header in instr.targets)
            copies = [machine_copy(renamed[v], v) for v in candidates]
            entry.instrs[position:position] = copies
    return blocks


def machine_copy(destination, source):
    return MInstr("mov {0}, {1}", [D(destination), U(source, memory=True)], copy=True)
