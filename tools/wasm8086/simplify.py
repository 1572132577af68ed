"""Simplification on the SSA form: the blocks no way reaches removed, block
parameters that are copies of one value replaced by that value, constants
folded (and the identities of 0 and 1), branches on constants made jumps,
what nothing reads removed, and blocks that only jump on joined with their
target.

In:  an ir.Function, as lift.py or inline.py leave it.
Out: the same function, simplified in place; every instruction still
     computes what WebAssembly computes. Nothing that traps is folded away
     (a division by 0 stays a division) and nothing with an effect is
     removed. Each block's loop_depth is set (loops.py's rule) at the end.
"""

import ir
import loops

MASK = {"i32": 0xFFFFFFFF, "i64": 0xFFFFFFFFFFFFFFFF}
BITS = {"i32": 32, "i64": 64}


def signed(value, bits):
    return value - (1 << bits) if value >> (bits - 1) else value


def evaluate(op, value_type, values):
    """The constant an operation on constants gives, or None (a trap, or an
    operation not folded)."""
    mask, bits = MASK[value_type], BITS[value_type]
    if op in ir.COMPARE:
        a, b = values
        if op.endswith("_s"):
            a, b = signed(a, bits), signed(b, bits)
        return int({"eq": a == b, "ne": a != b, "lt": a < b, "gt": a > b, "le": a <= b,
                    "ge": a >= b}[op.split("_")[0]])
    if op == "eqz":
        return int(values[0] == 0)
    if op == "wrap":
        return values[0] & 0xFFFFFFFF
    if op == "extend_u":
        return values[0]
    if op == "extend_s":
        return signed(values[0], 32) & MASK["i64"]
    if op in ("extend8_s", "extend16_s", "extend32_s"):
        width = int(op[6:8].rstrip("_"))
        return signed(values[0] & ((1 << width) - 1), width) & mask
    if op in ("clz", "ctz", "popcnt"):
        (a,) = values
        if op == "popcnt":
            return bin(a).count("1")
        if op == "clz":
            return bits - a.bit_length()
        return (a & -a).bit_length() - 1 if a else bits
    if op not in ir.BINARY:
        return None
    a, b = values
    if op == "add":
        return (a + b) & mask
    if op == "sub":
        return (a - b) & mask
    if op == "mul":
        return (a * b) & mask
    if op == "and":
        return a & b
    if op == "or":
        return a | b
    if op == "xor":
        return a ^ b
    count = b % bits
    if op == "shl":
        return (a << count) & mask
    if op == "shr_u":
        return a >> count
    if op == "shr_s":
        return (signed(a, bits) >> count) & mask
    if op == "rotl":
        return ((a << count) | (a >> (bits - count))) & mask
    if op == "rotr":
        return ((a >> count) | (a << (bits - count))) & mask
    if b == 0:
        return None  # traps at run time
    if op in ("div_u", "rem_u"):
        return a // b if op == "div_u" else a % b
    sa, sb = signed(a, bits), signed(b, bits)
    if op == "div_s" and sa == -(1 << (bits - 1)) and sb == -1:
        return None  # overflows: traps
    quotient = abs(sa) // abs(sb) * (1 if (sa < 0) == (sb < 0) else -1)
    return (quotient if op == "div_s" else sa - quotient * sb) & mask


class Simplifier:
    def __init__(self, function):
        self.function = function
        self.replaced = {}

    def value(self, temp):
        while temp in self.replaced:
            temp = self.replaced[temp]
        return temp

    @staticmethod
    def constant_of(temp):
        definition = temp.definition
        if isinstance(definition, ir.Instr) and definition.op == "const":
            return definition.imm
        return None

    def replace(self, temp, by):
        if temp is not by:
            self.replaced[temp] = by

    def rewrite_operands(self):
        for block in self.function.blocks:
            for instr in block.instrs:
                instr.args = [self.value(arg) for arg in instr.args]
                for edge in instr.edges:
                    edge.args = [self.value(arg) for arg in edge.args]

    def remove_unreachable(self):
        reached = set(ir.reverse_postorder(self.function))
        for block in self.function.blocks:
            if block not in reached and block.terminator:
                for edge in block.terminator.edges:
                    ir.remove_edge(edge)
        self.function.blocks = [b for b in self.function.blocks if b in reached]

    def remove_copy_params(self):
        """A parameter every way in gives one value (or itself) is that value."""
        changed = True
        while changed:
            changed = False
            for block in self.function.blocks:
                if block is self.function.entry:
                    continue
                for position in reversed(range(len(block.params))):
                    param = block.params[position]
                    incoming = {self.value(edge.args[position]) for edge in block.preds}
                    incoming.discard(param)
                    if len(incoming) != 1:
                        continue
                    self.replace(param, incoming.pop())
                    del block.params[position]
                    for edge in block.preds:
                        del edge.args[position]
                    changed = True
        self.rewrite_operands()

    def fold(self, instr):
        """A constant, an operand, or None for an instruction kept."""
        if instr.op in ("select",):
            condition = self.constant_of(instr.args[2])
            if condition is not None:
                return instr.args[0] if condition else instr.args[1]
            if instr.args[0] is instr.args[1]:
                return instr.args[0]
            return None
        if instr.op not in ir.BINARY and instr.op not in ir.COMPARE and instr.op not in ir.UNARY:
            return None
        values = [self.constant_of(arg) for arg in instr.args]
        value_type = instr.type
        if None not in values:
            result = evaluate(instr.op, value_type, values)
            return None if result is None else ("const", result)
        if len(values) == 2:
            a, b = instr.args
            ca, cb = values
            mask = MASK[value_type]
            if cb == 0 and instr.op in ("add", "sub", "or", "xor", "shl", "shr_u", "shr_s",
                                        "rotl", "rotr"):
                return a
            if ca == 0 and instr.op in ("add", "or", "xor"):
                return b
            if cb == 1 and instr.op in ("mul", "div_u", "div_s"):
                return a
            if ca == 1 and instr.op == "mul":
                return b
            if cb == mask and instr.op == "and":
                return a
            if ca == mask and instr.op == "and":
                return b
            if (ca == 0 or cb == 0) and instr.op in ("and", "mul"):
                return ("const", 0)
        return None

    def fold_all(self):
        changed = False
        for block in self.function.blocks:
            for instr in block.instrs:
                instr.args = [self.value(arg) for arg in instr.args]
                result = self.fold(instr)
                if result is None:
                    continue
                if isinstance(result, tuple):
                    instr.op, instr.args, instr.imm = "const", [], result[1]
                    instr.type = instr.dest.type
                else:
                    self.replace(instr.dest, result)
                changed = True
            terminator = block.terminator
            if terminator and terminator.op in ("branch", "switch"):
                terminator.args = [self.value(arg) for arg in terminator.args]
                condition = self.constant_of(terminator.args[0])
                if condition is not None:
                    if terminator.op == "branch":
                        taken = 0 if condition else 1
                    else:
                        taken = min(condition, len(terminator.edges) - 1)
                    for k, edge in enumerate(terminator.edges):
                        if k != taken:
                            ir.remove_edge(edge)
                    terminator.op, terminator.args = "jump", []
                    terminator.edges = [terminator.edges[taken]]
                    changed = True
        self.rewrite_operands()
        return changed

    def remove_dead(self):
        """What nothing reads and has no effect; parameters nothing reads."""
        live = set()
        work = []
        for block in self.function.blocks:
            for instr in block.instrs:
                if instr.op in ir.EFFECTS or instr.op in ir.TERMINATORS:
                    work += instr.args
        # A parameter is read where its block's edges pass it on to a read one.
        param_position = {}
        for block in self.function.blocks:
            for position, param in enumerate(block.params):
                param_position[param] = (block, position)
        while work:
            temp = work.pop()
            if temp in live:
                continue
            live.add(temp)
            definition = temp.definition
            if isinstance(definition, ir.Instr):
                work += definition.args
            elif temp in param_position:
                block, position = param_position[temp]
                work += [edge.args[position] for edge in block.preds]
        for block in self.function.blocks:
            block.instrs = [instr for instr in block.instrs
                            if instr.dest is None or instr.dest in live or instr.op in ir.EFFECTS]
            if block is self.function.entry:
                continue
            for position in reversed(range(len(block.params))):
                if block.params[position] not in live:
                    del block.params[position]
                    for edge in block.preds:
                        del edge.args[position]

    def join_blocks(self):
        """A block whose only way in is a jump from a block it alone follows
        becomes that block's end; an empty block that only jumps on, with no
        parameters, is jumped over."""
        changed = True
        while changed:
            changed = False
            for block in self.function.blocks:
                terminator = block.terminator
                if terminator is None or terminator.op != "jump":
                    continue
                target = terminator.edges[0].target
                if target is block or target is self.function.entry:
                    continue
                if len(target.preds) == 1:
                    edge = terminator.edges[0]
                    for param, arg in zip(target.params, edge.args):
                        self.replace(param, arg)
                    block.instrs.pop()
                    block.instrs += target.instrs
                    new_terminator = block.terminator
                    for out in (new_terminator.edges if new_terminator else []):
                        out.source = block
                    target.instrs = []
                    target.preds = []
                    self.function.blocks.remove(target)
                    changed = True
                    break
                if len(block.instrs) == 1 and not block.params and block is not \
                        self.function.entry and not terminator.edges[0].args:
                    # Every way into the block goes to its target instead.
                    for edge in list(block.preds):
                        edge.target = target
                        target.preds.append(edge)
                    block.preds = []
                    ir.remove_edge(terminator.edges[0])
                    self.function.blocks.remove(block)
                    changed = True
                    break
            self.rewrite_operands()

    def run(self):
        self.remove_unreachable()
        for _ in range(8):
            self.remove_copy_params()
            changed = self.fold_all()
            self.remove_unreachable()
            self.remove_copy_params()
            self.remove_dead()
            self.join_blocks()
            if not changed:
                break
        loops.set_loop_depths(self.function)
        return self.function


def simplify(function):
    return Simplifier(function).run()
