"""The 8086 code before and after register allocation: instruction objects
over virtual registers of 16 bits.

In:  nothing (the data types selection.py, regalloc.py and emit.py share).
Out: VReg, Operand (a virtual register's use or definition with the
     registers it may take), MInstr and MBlock, and the register classes.

An instruction is a nasm text template whose {0}, {1}... name its operands
in order ({0l} and {0h} the low and high byte of a word register); its
operands say what it reads (use), writes (def) or both, in which registers
each may be, and whether a spilled one may be a memory operand instead
(only one per instruction). clobbers are registers it changes beyond its
operands; targets the blocks it may jump to; copy marks a plain move,
which the allocator tries to make a move of a register to itself.
A def marked early is written before the instruction's uses are all read,
so it may share no register with them.
"""

WORD_REGISTERS = ("ax", "bx", "cx", "dx", "si", "di")
ALL = WORD_REGISTERS
WORDS = {"i32": 2, "i64": 4}  # the words of a value of each type
RESULT_REGISTERS = ("ax", "dx", "bx", "cx")  # a result's words, the lowest first
CLASSES = {
    "r": {"ax", "bx", "cx", "dx", "si", "di"},
    "b": {"ax", "bx", "cx", "dx"},  # with byte halves
    "a": {"bx", "si", "di"},  # addresses
}
for _register in WORD_REGISTERS:
    CLASSES[_register] = {_register}
BYTE_NAMES = {"ax": ("al", "ah"), "bx": ("bl", "bh"), "cx": ("cl", "ch"), "dx": ("dl", "dh")}


class VReg:
    __slots__ = ("id", "home")

    def __init__(self, number):
        self.id = number
        self.home = None  # a frame word it already has (a parameter's)

    def __hash__(self):
        return self.id  # sets of them iterate alike in every run: the same output

    def __repr__(self):
        return f"v{self.id}"


class Operand:
    __slots__ = ("vreg", "cls", "use", "define", "memory", "early")

    def __init__(self, vreg, cls, use, define, memory=False, early=False):
        if not isinstance(vreg, VReg):
            raise AssertionError(f"an operand of {vreg!r}, not a virtual register")
        self.vreg = vreg
        self.cls = cls  # a key of CLASSES
        self.use = use
        self.define = define
        self.memory = memory  # a spilled vreg may stand as a memory operand
        self.early = early


def U(vreg, cls="r", memory=False):
    return Operand(vreg, cls, True, False, memory)


def D(vreg, cls="r", memory=False, early=False):
    return Operand(vreg, cls, False, True, memory, early)


def UD(vreg, cls="r", memory=False):
    return Operand(vreg, cls, True, True, memory)


class MInstr:
    __slots__ = ("text", "operands", "clobbers", "targets", "copy", "kind", "value")

    def __init__(self, text, operands=(), clobbers=(), targets=(), copy=False, kind=None,
                 value=None):
        self.text = text
        self.operands = list(operands)
        self.clobbers = set(clobbers)
        self.targets = list(targets)  # MBlocks
        self.copy = copy
        self.kind = kind  # "es": sets ES to value; "es?": makes ES unknown; "param", "ret"
        self.value = value

    def uses(self):
        return [o.vreg for o in self.operands if o.use]

    def defs(self):
        return [o.vreg for o in self.operands if o.define]

    def __repr__(self):
        return f"<{self.text} {[(o.vreg, o.cls) for o in self.operands]}>"


class MBlock:
    made = 0

    def __init__(self, label, loop_depth=0):
        MBlock.made += 1
        self.number = MBlock.made
        self.label = label
        self.instrs = []
        self.loop_depth = loop_depth
        self.successors = []  # MBlocks, in the order of the targets

    def __hash__(self):
        return self.number

    def __repr__(self):
        return self.label
