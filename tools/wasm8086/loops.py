"""Loops: how deep in loops each block lies, for the register allocator's
weights (a use in a loop counts ten times one outside it).

In:  an ir.Function.
Out: each block's loop_depth: the number of natural loops (a back edge's
     target and every block that reaches the edge's source without passing
     through that target) the block lies in; loop_body, that loop's
     blocks, which splitting.py asks of the 8086 code's blocks too.
"""

import ir


def loop_body(header, latch, predecessors):
    """The natural loop of the jump back from latch to header: the header
    and every block that reaches the latch without passing through it."""
    body, work = {header}, [latch]
    while work:
        member = work.pop()
        if member not in body:
            body.add(member)
            work += predecessors(member)
    return body


def set_loop_depths(function):
    order = ir.reverse_postorder(function)
    position = {block: k for k, block in enumerate(order)}
    for block in function.blocks:
        block.loop_depth = 0
    for block in order:
        for successor in block.successors():
            if position.get(successor, -1) > position[block]:
                continue
            # block -> successor goes back: the loop of header successor.
            for member in loop_body(successor, block,
                                    lambda b: [edge.source for edge in b.preds]):
                member.loop_depth += 1
