"""Loops: how deep in loops each block lies, for the register allocator's
weights (a use in a loop counts ten times one outside it).

In:  an ir.Function.
Out: each block's loop_depth: the number of natural loops (a back edge's
     target and every block that reaches the edge's source without passing
     through that target) the block lies in.
"""

import ir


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
            body, work = {successor}, [block]
            while work:
                member = work.pop()
                if member in body:
                    continue
                body.add(member)
                work += [edge.source for edge in member.preds]
            for member in body:
                member.loop_depth += 1
