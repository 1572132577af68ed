"""The translator's own intermediate form: a function as basic blocks of
instructions in SSA form, with block parameters in place of phi nodes.

In:  nothing (the data types every pass shares).
Out: Temp (an SSA value of type i32 or i64), Instr, Edge (a jump to a block
     with the values of its parameters), Block, Function, and print_function,
     which writes a function as text for --print-ir.

Each Temp is defined once: by one instruction or as one block's parameter.
A block ends with exactly one terminator: jump, branch, switch, return or
unreachable. An instruction's operands are Temps; its immediate (imm) holds
what the instruction fixes (a constant's value, a memory offset, a callee).
"""

# The operations, by what their operands are.
BINARY = {"add", "sub", "mul", "and", "or", "xor", "shl", "shr_s", "shr_u", "rotl", "rotr",
          "div_s", "div_u", "rem_s", "rem_u"}
COMPARE = {"eq", "ne", "lt_s", "lt_u", "gt_s", "gt_u", "le_s", "le_u", "ge_s", "ge_u"}
UNARY = {"clz", "ctz", "popcnt", "eqz", "wrap", "extend_s", "extend_u", "extend8_s",
         "extend16_s", "extend32_s"}
# Instructions whose effect is more than their result: never removed.
EFFECTS = {"store", "global_set", "call", "import", "memory_grow", "div_s", "div_u", "rem_s",
           "rem_u", "trap"}
TERMINATORS = {"jump", "branch", "switch", "return", "unreachable"}


class Temp:
    __slots__ = ("id", "type", "definition")

    def __init__(self, number, value_type):
        self.id = number
        self.type = value_type
        self.definition = None  # the Instr, or the Block whose parameter it is

    def __hash__(self):
        return self.id  # sets of them iterate alike in every run: the same output

    def __repr__(self):
        return f"%{self.id}"


class Edge:
    """A way from one block into another, with its parameters' values."""
    __slots__ = ("source", "target", "args")

    def __init__(self, source, target, args=()):
        self.source = source
        self.target = target
        self.args = list(args)


class Instr:
    __slots__ = ("op", "type", "dest", "args", "imm", "edges")

    def __init__(self, op, value_type, dest, args, imm=None, edges=()):
        self.op = op
        self.type = value_type  # the operation's width: i32 or i64
        self.dest = dest
        self.args = list(args)
        self.imm = imm
        self.edges = list(edges)  # a terminator's ways out
        if dest is not None:
            dest.definition = self


class Block:
    __slots__ = ("id", "params", "instrs", "preds", "loop_depth")

    def __init__(self, number):
        self.id = number
        self.params = []
        self.instrs = []
        self.preds = []  # the Edges into it
        self.loop_depth = 0

    @property
    def terminator(self):
        return self.instrs[-1] if self.instrs and self.instrs[-1].op in TERMINATORS else None

    def successors(self):
        terminator = self.terminator
        return [edge.target for edge in terminator.edges] if terminator else []

    def __hash__(self):
        return self.id

    def __repr__(self):
        return f"@{self.id}"


class Function:
    def __init__(self, source):
        self.source = source  # the wasm_module.Function
        self.name = source.name
        self.index = source.index
        self.params = []  # Temps, in the entry block's parameters
        self.results = list(source.results)
        self.blocks = []
        self.temp_count = 0
        self.block_count = 0

    def new_temp(self, value_type):
        self.temp_count += 1
        return Temp(self.temp_count, value_type)

    def new_block(self):
        self.block_count += 1
        block = Block(self.block_count)
        self.blocks.append(block)
        return block

    @property
    def entry(self):
        return self.blocks[0]


def add_edge(source, target, args=()):
    edge = Edge(source, target, args)
    target.preds.append(edge)
    return edge


def remove_edge(edge):
    edge.target.preds.remove(edge)


def reverse_postorder(function):
    order, seen = [], set()

    def visit(block):
        seen.add(block)
        for successor in block.successors():
            if successor not in seen:
                visit(successor)
        order.append(block)

    visit(function.entry)
    return order[::-1]


def uses_of(function):
    """Temp -> the instructions and edges that read it."""
    uses = {}
    for block in function.blocks:
        for instr in block.instrs:
            for arg in instr.args:
                uses.setdefault(arg, []).append(instr)
            for edge in instr.edges:
                for arg in edge.args:
                    uses.setdefault(arg, []).append(edge)
    return uses


def print_function(function, title):
    lines = [f"; --- {title}: {function.name}"]
    for block in function.blocks:
        params = ", ".join(f"{p}:{p.type}" for p in block.params)
        lines.append(f"@{block.id}({params}):  ; depth {block.loop_depth}")
        for instr in block.instrs:
            text = f"    {instr.dest} = " if instr.dest is not None else "    "
            text += f"{instr.op}.{instr.type}"
            if instr.imm is not None:
                text += f" [{instr.imm}]"
            if instr.args:
                text += " " + ", ".join(map(repr, instr.args))
            for edge in instr.edges:
                text += f" -> @{edge.target.id}(" + ", ".join(map(repr, edge.args)) + ")"
            lines.append(text)
    return "\n".join(lines)
