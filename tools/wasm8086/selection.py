"""Instruction selection: the SSA form into 8086 instructions over virtual
registers of 16 bits (machine.py), whole expressions at a time.

In:  a simplified ir.Function with its known_bits.Facts; the Program (the
     callees, the globals, the constant pool, the platform's calls).
Out: a list of MBlocks, the entry first, and the frame words it asked for
     (scratch for the run-time's 64-bit routines).

Each value is as many words as its type (2 for i32, 4 for i64), and only
the words some reader looks at are computed; a word whose bits are all
known is a constant, in an immediate where the 8086 takes one. So a sum of
bytes is one ADD, a product known to fit 16 bits one MUL, a shift by 32 a
renaming of words, and a 64-bit product of two 32-bit values four MULs.
The 8086's own rules are the operands' classes: MUL and DIV in DX:AX,
counts in CL, addresses in BX, SI and DI, bytes in AX to DX; a call
changes every register. Block parameters are copies on each way in (the
ways out of a branch that carry values have their own block).
"""

import ir
import known_bits
from machine import D, MBlock, MInstr, U, UD, VReg
from wasm_module import Refusal

WORDS = {"i32": 2, "i64": 4}
JUMP_TRUE = {"eq": "je", "ne": "jne", "lt_s": "jl", "gt_s": "jg", "le_s": "jle", "ge_s": "jge",
             "lt_u": "jb", "gt_u": "ja", "le_u": "jbe", "ge_u": "jae"}
SWAPPED = {"eq": "eq", "ne": "ne", "lt_s": "gt_s", "gt_s": "lt_s", "le_s": "ge_s",
           "ge_s": "le_s", "lt_u": "gt_u", "gt_u": "lt_u", "le_u": "ge_u", "ge_u": "le_u"}
INVERSE = {"eq": "ne", "ne": "eq", "lt_s": "ge_s", "ge_s": "lt_s", "gt_s": "le_s",
           "le_s": "gt_s", "lt_u": "ge_u", "ge_u": "lt_u", "gt_u": "le_u", "le_u": "gt_u"}
I32_DIVISION = {"div_u": "runtime_divide_unsigned", "rem_u": "runtime_remainder_unsigned",
                "div_s": "runtime_divide_signed", "rem_s": "runtime_remainder_signed"}
I64_DIVISION = {"div_u": "runtime_divide64_unsigned", "rem_u": "runtime_remainder64_unsigned",
                "div_s": "runtime_divide64_signed", "rem_s": "runtime_remainder64_signed"}
I64_SHIFTS = {"shl": "runtime_shift_left64", "shr_u": "runtime_shift_right64",
              "shr_s": "runtime_shift_right_signed64", "rotl": "runtime_rotate_left64",
              "rotr": "runtime_rotate_right64"}
ALL = ("ax", "bx", "cx", "dx", "si", "di")
# The platform's calls (platforms/dos/real_mode_8086.h), each expanded in
# place: their parameters (all i32) and results.
IMPORTS = {
    "PortIn": (1, ["i32"]), "PortOut": (2, []), "FarRead": (2, ["i32"]),
    "FarWrite": (3, []), "SoftwareInterrupt": (2, ["i32"]),
    "HookBreakAt": (1, []), "UnhookBreak": (0, []), "RaiseBreakAsBios": (0, []),
    "RepMovsb": (3, []), "RepStosb": (3, []),
}
IMPORT_RESULT_BITS = {"PortIn": 8, "FarRead": 8, "SoftwareInterrupt": 16}
IMPORT_BYTE_ARGUMENTS = {"PortOut": 1, "FarWrite": 2}  # the byte each writes
RESULT_REGISTERS = ("ax", "dx", "bx", "cx")
# A translated function keeps SI and DI for its caller (it saves them if it
# uses them), as the run-time's 32-bit routines do.
CALL_CLOBBERS = ("ax", "bx", "cx", "dx")


def split_edges(function):
    """A way out of a branch or switch that carries values gets a block of
    its own, where its copies go."""
    for block in list(function.blocks):
        terminator = block.terminator
        if terminator is None or terminator.op not in ("branch", "switch"):
            continue
        for k, edge in enumerate(terminator.edges):
            if not edge.args:
                continue
            middle = function.new_block()
            middle.loop_depth = min(block.loop_depth, edge.target.loop_depth)
            jump = ir.Instr("jump", "i32", None, [])
            middle.instrs.append(jump)
            jump.edges = [ir.Edge(middle, edge.target, edge.args)]
            edge.target.preds[edge.target.preds.index(edge)] = jump.edges[0]
            edge.target = middle
            edge.args = []
            middle.preds.append(edge)


def byte_product(facts, instr):
    """A product of two bytes of which only 16 bits are read: one MUL of
    bytes (known_bits.py reads only the operands' low bytes for it)."""
    return instr.type == "i32" and not facts.read.get(instr.dest, 0) & ~0xFFFF and \
        all(facts.below(a) <= 8 for a in instr.args)


def at(address, start):
    """An address template's register numbered start."""
    return address.replace("{A}", f"{{{start}}}")


class Selector:
    def __init__(self, program, function, facts):
        self.program = program
        self.function = function
        self.facts = facts
        self.words = {}
        self.vreg_count = 0
        self.blocks = {}
        self.current = None
        self.labels = 0
        self.scratch_words = 0  # frame words for the 64-bit routines' operands
        self.calls = set()
        uses = ir.uses_of(function)
        self.uses = uses
        self.use_count = {t: len(u) for t, u in uses.items()}
        self.deferred = []
        self.fused = set()
        self.folded = set()
        self.rmw = {}
        self.reading = None

    # --- output -----------------------------------------------------------

    def new(self):
        self.vreg_count += 1
        return VReg(self.vreg_count)

    def emit(self, text, operands=(), **fields):
        instr = MInstr(text, operands, **fields)
        self.current.instrs.append(instr)
        return instr

    def label(self):
        self.labels += 1
        return f".m{self.labels}"

    def refuse(self, what):
        raise Refusal(f"{what} in {self.function.name}")

    # --- words ------------------------------------------------------------

    def word(self, temp, k):
        known = self.facts.word(temp, k)
        if known is not None:
            return known
        words = self.words.get(temp)
        if (words is None or words[k] is None) and not self.facts.reads_word(temp, k):
            return 0  # no reader looks at it: any value will do
        if words is None or words[k] is None:
            definition = temp.definition
            kind = definition.op if isinstance(definition, ir.Instr) else "parameter"
            reader = self.reading.op if self.reading else "a terminator"
            raise AssertionError(f"word {k} of {temp} ({kind}) read by {reader} but not "
                                 f"computed in {self.function.name}")
        return words[k]

    def needed(self, temp):
        """The words of temp to compute: read and not known."""
        return [k for k in range(WORDS[temp.type])
                if self.facts.reads_word(temp, k) and self.facts.word(temp, k) is None]

    def top(self, temp):
        needed = self.needed(temp)
        return max(needed) if needed else -1

    def define(self, temp, words):
        full = [None] * WORDS[temp.type]
        for k, w in enumerate(words):
            full[k] = w
        self.words[temp] = full

    def reg(self, value, cls="r"):
        """A vreg holding value (an int is loaded)."""
        if isinstance(value, int):
            v = self.new()
            v.remat = value & 0xFFFF
            self.emit(f"mov {{0}}, {value & 0xFFFF}", [D(v, cls)], copy=True, kind="const",
                      value=value & 0xFFFF)
            return v
        return value

    def fixed(self, value, register):
        """A fresh vreg in the given register holding value."""
        v = self.new()
        if isinstance(value, int):
            v.remat = value & 0xFFFF
            self.emit(f"mov {{0}}, {value & 0xFFFF}", [D(v, register)], copy=True, kind="const",
                      value=value & 0xFFFF)
        else:
            self.emit("mov {0}, {1}", [D(v, register), U(value, "r", memory=True)], copy=True)
        return v

    def released(self, v):
        """A value an instruction leaves in a fixed register, moved to one of
        its own: the allocator joins the two where the register stays free,
        so the fixed register is not held for as long as the value lives."""
        return self.copy_of(v)

    def copy_of(self, value):
        """A fresh vreg to be written in place (two-address code)."""
        v = self.new()
        if isinstance(value, int):
            v.remat = value & 0xFFFF
            self.emit(f"mov {{0}}, {value & 0xFFFF}", [D(v)], copy=True, kind="const",
                      value=value & 0xFFFF)
        else:
            self.emit("mov {0}, {1}", [D(v), U(value, "r", memory=True)], copy=True)
        return v

    def divide_by(self, mnemonic, low, high, divisor):
        """DX:AX divided by a register or a constant of the pool."""
        if isinstance(divisor, tuple):
            self.emit(f"{mnemonic} word [{self.program.constant16(divisor[1])}]",
                      [UD(low, "ax"), UD(high, "dx")])
        else:
            self.emit(f"{mnemonic} {{2}}", [UD(low, "ax"), UD(high, "dx"),
                                           U(divisor, memory=True)])

    def source(self, value):
        """A divisor: a register, or a word of the constant pool."""
        return value if isinstance(value, VReg) else ("constant", value & 0xFFFF)

    def operand(self, value, cls="r"):
        """(template text, operands) for a source operand: an immediate, or a
        register or memory."""
        if isinstance(value, int):
            return str(value & 0xFFFF), []
        return None, [U(value, cls, memory=True)]

    def binary(self, mnemonic, destination, source):
        """destination = destination op source, in place."""
        if isinstance(source, int):
            self.emit(f"{mnemonic} {{0}}, {source & 0xFFFF}", [UD(destination)])
        else:
            self.emit(f"{mnemonic} {{0}}, {{1}}", [UD(destination), U(source, memory=True)])

    # --- the function -------------------------------------------------------

    def run(self):
        function = self.function
        split_edges(function)
        order = ir.reverse_postorder(function)
        for block in order:
            self.blocks[block] = MBlock(f".B{block.id}", block.loop_depth)
        entry = self.blocks[function.entry]
        self.current = entry
        # Parameters: words in the caller's pushes, above the return address.
        offset = 4
        homes = {}
        for param in reversed(function.params):
            homes[param] = offset
            offset += 2 * WORDS[param.type]
        self.argument_bytes = offset - 4
        for param in function.params:
            words = []
            for k in range(WORDS[param.type]):
                if k in self.needed(param):
                    v = self.new()
                    v.home = f"bp+{homes[param] + 2 * k}"
                    self.emit("", [D(v)], kind="param")
                    words.append(v)
                else:
                    words.append(None)
            self.define(param, words)
        for block in order:
            if block is not function.entry:
                for param in block.params:
                    self.define(param, [self.new() if k in self.needed(param) else None
                                        for k in range(WORDS[param.type])])
        for block in order:
            self.current = self.blocks[block]
            if block is not function.entry and block.params:
                # The parameters' words are defined by the copies on the way in.
                pass
            self.select_block(block)
        blocks = [self.blocks[b] for b in order]
        for mblock in blocks:
            targets = []
            for instr in mblock.instrs:
                targets += [t for t in instr.targets if t not in targets]
            mblock.successors = targets
        return blocks

    def select_block(self, block):
        # Compares read only by the branch that ends this block are fused in.
        terminator = block.terminator
        if terminator.op == "branch":
            condition = terminator.args[0]
            definition = condition.definition
            if isinstance(definition, ir.Instr) and definition in block.instrs and \
                    self.use_count.get(condition, 0) == 1 and \
                    (definition.op in ir.COMPARE or definition.op == "eqz" or
                     definition.op == "and" and self.tested_word(definition) is not None):
                self.fused.add(definition)
        self.fold_read_modify_write(block)
        self.deferred = self.flag_free_steps(block)
        for instr in block.instrs[:-1]:
            if instr in self.fused or instr in self.deferred or instr in self.folded:
                continue
            if instr.dest is not None and not self.facts.read.get(instr.dest) and \
                    instr.op not in ir.EFFECTS:
                continue
            self.instruction(instr)
        self.terminate(block, terminator)

    def flag_free_steps(self, block):
        """Additions of a constant whose sums only the block's way out passes
        on (a loop's next offset): they go between the branch's compare and
        its jump, as LEAs, which change no flag. So the old value and the new
        one need not live at once, and the loop's register is its own copy."""
        terminator = block.terminator
        if terminator.op != "branch":
            return []
        condition = terminator.args[0]
        definition = condition.definition
        if definition in self.fused and definition.op == "and":
            compared = set(definition.args)
            a, b = None, None
        elif definition in self.fused:
            compared = set(definition.args)
            a, b = (definition.args[0], None) if definition.op == "eqz" else definition.args
        else:
            compared = {condition}
            a, b = condition, None
        if a is not None and self.compared_words(a, b) != 1:
            return []  # the steps go between one compare and its jumps
        steps = []
        for instr in block.instrs[:-1]:
            t = instr.dest
            if instr.op != "add" or t.type != "i32" or t in compared or \
                    self.facts.word(instr.args[1], 0) is None or self.needed(t) != [0] or \
                    any(isinstance(u, ir.Instr) for u in self.uses.get(t, ())):
                continue
            steps.append(instr)
        return steps

    def emit_deferred(self):
        for instr in self.deferred:
            a = self.word(instr.args[0], 0)
            c = self.facts.word(instr.args[1], 0)
            d = self.new()
            if isinstance(a, int):
                self.emit(f"mov {{0}}, {(a + c) & 0xFFFF}", [D(d)], copy=True, kind="const",
                          value=(a + c) & 0xFFFF)
            else:
                displacement = c - 0x10000 if c >= 0x8000 else c
                self.emit(f"lea {{0}}, [{{1}}{displacement:+d}]", [D(d), U(a, "a")])
            self.define(instr.dest, [d, None])
        self.deferred = []

    # --- terminators --------------------------------------------------------

    def edge_copies(self, edge):
        copies = []
        for param, arg in zip(edge.target.params, edge.args):
            for k, dest in enumerate(self.words[param]):
                if dest is not None:
                    copies.append((dest, self.word(arg, k)))
        self.parallel_copy(copies)

    def parallel_copy(self, copies):
        pending = [(d, s) for d, s in copies if d is not s]
        while pending:
            sources = {s for _, s in pending if isinstance(s, VReg)}
            for position, (d, s) in enumerate(pending):
                if d not in sources:
                    if isinstance(s, int):
                        self.emit(f"mov {{0}}, {s & 0xFFFF}", [D(d)], copy=True, kind="const",
                                  value=s & 0xFFFF)
                    else:
                        self.emit("mov {0}, {1}", [D(d), U(s, memory=True)], copy=True)
                    del pending[position]
                    break
            else:
                # A cycle: one source goes to a fresh register first.
                d, s = pending[0]
                t = self.new()
                self.emit("mov {0}, {1}", [D(t), U(s, memory=True)], copy=True)
                pending = [(dd, t if ss is s else ss) for dd, ss in pending]

    def jump(self, target_block):
        target = self.blocks[target_block]
        self.emit(f"jmp {target.label}", targets=[target])

    def terminate(self, block, terminator):
        op = terminator.op
        if op == "jump":
            edge = terminator.edges[0]
            self.edge_copies(edge)
            self.jump(edge.target)
        elif op == "branch":
            condition = terminator.args[0]
            true, false = (self.blocks[e.target] for e in terminator.edges)
            self.branch(condition, true, false)
        elif op == "switch":
            self.switch(terminator)
        elif op == "return":
            operands = []
            for value in terminator.args:
                for k in range(WORDS[value.type]):
                    operands.append(U(self.fixed(self.word(value, k), RESULT_REGISTERS[k]),
                                      RESULT_REGISTERS[k]))
            self.emit("; return", operands, kind="ret")
        else:
            self.emit("jmp trap_unreachable")

    def tested_word(self, instr):
        """(k, mask) where an and's only word that can be nonzero is word k
        of its first operand under a constant mask; else None."""
        a, b = instr.args
        if self.facts.known(b, 0xFFFFFFFF if b.type == "i32" else (1 << 64) - 1) is None:
            a, b = b, a
        words = []
        for k in range(WORDS[instr.type]):
            mask = self.facts.word(b, k)
            if mask is None:
                return None
            if mask and self.facts.word(a, k) != 0:
                words.append((k, mask))
        return words[0] if len(words) == 1 else None

    def fold_read_modify_write(self, block):
        """A far byte read, changed by an XOR and written back where it was
        read, with nothing between that writes: one XOR of the far byte,
        which still reads it once and writes it once."""
        self.rmw = {}
        self.folded = set()
        instrs = block.instrs
        for position, write in enumerate(instrs):
            if write.op != "import" or self.import_name(write) != "FarWrite":
                continue
            segment, offset, value = write.args
            change = value.definition
            if not isinstance(change, ir.Instr) or change.op != "xor" or \
                    self.use_count.get(value) != 1 or change not in instrs:
                continue
            for read_value, mask in (change.args, change.args[::-1]):
                read = read_value.definition
                if isinstance(read, ir.Instr) and read.op == "import" and \
                        self.import_name(read) == "FarRead" and read in instrs and \
                        self.use_count.get(read_value) == 1 and read.args[1] is offset and \
                        self.facts.word(read.args[0], 0) is not None and \
                        self.facts.word(read.args[0], 0) == self.facts.word(segment, 0):
                    start = instrs.index(read)
                    between = instrs[start + 1:position]
                    if all(i.op not in ir.EFFECTS for i in between):
                        self.rmw[write] = mask
                        self.folded.update((read, change))
                    break

    def import_name(self, instr):
        return self.program.module.functions[instr.imm].import_name

    def branch(self, condition, true, false):
        definition = condition.definition
        if definition in self.fused and definition.op == "and":
            a, b = definition.args
            if self.facts.known(b, 0xFFFFFFFF if b.type == "i32" else (1 << 64) - 1) is None:
                a, b = b, a
            k, mask = self.tested_word(definition)
            x = self.word(a, k)
            self.emit(f"test {{0}}, {mask}", [U(x, memory=True)])
            self.emit_deferred()
            self.emit(f"jnz {true.label}", targets=[true])
            self.emit(f"jmp {false.label}", targets=[false])
            return
        if definition in self.fused:
            if definition.op == "eqz":
                a = definition.args[0]
                self.compare_jump("eq", a, ("zero",), true, false)
            else:
                a, b = definition.args
                self.compare_jump(definition.op, a, b, true, false)
            return
        self.compare_jump("ne", condition, ("zero",), true, false)

    def compared_words(self, a, b):
        """How many word compares compare_words will give (b None: 0)."""
        count = 0
        for k in range(WORDS[a.type]):
            x = self.facts.word(a, k)
            y = 0 if b is None else self.facts.word(b, k)
            if x is None or y is None or x != y:
                count += 1
        return count

    def compare_words(self, a, b):
        """Pairs of words to compare, highest first, without the words
        known equal on both sides; b may be ("zero",)."""
        count = WORDS[a.type]
        pairs = []
        for k in reversed(range(count)):
            x = self.word(a, k)
            y = 0 if b == ("zero",) else self.word(b, k)
            if isinstance(x, int) and isinstance(y, int) and x == y:
                continue
            pairs.append((x, y))
        return pairs

    def as_compared(self, op, a, b):
        """The relation the remaining words are compared by: where the
        highest words are known equal, the signs are, so an ordered signed
        compare of the rest is unsigned."""
        top = WORDS[a.type] - 1
        x = self.facts.word(a, top)
        y = 0 if b == ("zero",) else self.facts.word(b, top)
        if op.endswith("_s") and x is not None and x == y:
            return op[:-2] + "_u"
        return op

    def compare(self, x, y):
        """CMP of two words (a constant on the left is loaded)."""
        if isinstance(x, int):
            x = self.reg(x)
        if isinstance(y, int):
            self.emit(f"cmp {{0}}, {y & 0xFFFF}", [U(x, memory=True)])
        else:
            self.emit("cmp {0}, {1}", [U(x), U(y, memory=True)])

    def compare_jump(self, op, a, b, true, false):
        """Jumps to true when a op b holds, else to false."""
        op = self.as_compared(op, a, b)
        pairs = self.compare_words(a, b)
        if not pairs:
            self.emit_deferred()
            holds = op in ("eq", "le_s", "ge_s", "le_u", "ge_u")
            self.emit(f"jmp {(true if holds else false).label}", targets=[true if holds else false])
            return
        signed = op.endswith("_s")
        for position, (x, y) in enumerate(pairs):
            last = position == len(pairs) - 1
            self.compare(x, y)
            if last:
                self.emit_deferred()
            if op in ("eq", "ne"):
                if not last:
                    exit_ = false if op == "eq" else true
                    self.emit(f"jne {exit_.label}", targets=[exit_])
                    continue
                self.emit(f"{JUMP_TRUE[op]} {true.label}", targets=[true])
                self.emit(f"jmp {false.label}", targets=[false])
                continue
            kind = op.split("_")[0]
            if last:
                jump = JUMP_TRUE[kind + ("_s" if signed and position == 0 else "_u")]
                self.emit(f"{jump} {true.label}", targets=[true])
                self.emit(f"jmp {false.label}", targets=[false])
            else:
                strict = {"lt": "lt", "le": "lt", "gt": "gt", "ge": "gt"}[kind]
                other = {"lt": "gt", "gt": "lt"}[strict]
                suffix = "_s" if signed and position == 0 else "_u"
                self.emit(f"{JUMP_TRUE[strict + suffix]} {true.label}", targets=[true])
                self.emit(f"{JUMP_TRUE[other + suffix]} {false.label}", targets=[false])

    def switch(self, terminator):
        index = terminator.args[0]
        targets = [self.blocks[e.target] for e in terminator.edges]
        cases, default = targets[:-1], targets[-1]
        i0 = self.word(index, 0)
        i1 = self.word(index, 1)
        if i1 != 0:
            self.compare(i1, 0)
            self.emit(f"jne {default.label}", targets=[default])
        if len(cases) <= 4:
            for k, case in enumerate(cases):
                self.compare(i0, k)
                self.emit(f"je {case.label}", targets=[case])
            self.emit(f"jmp {default.label}", targets=[default])
            return
        self.compare(i0, len(cases))
        self.emit(f"jae {default.label}", targets=[default])
        t = self.copy_of(i0)
        self.emit("shl {0}, 1", [UD(t, "a")])
        table = self.label()
        lines = "\n".join(f"        dw {case.label}" for case in cases)
        self.emit(f"jmp [{table}+{{0}}]\n{table}:\n{lines}", [U(t, "a")], targets=cases)

    # --- instructions -------------------------------------------------------

    def instruction(self, instr):
        self.reading = instr
        op = instr.op
        method = getattr(self, "op_" + op, None)
        if method is None:
            if op in ir.COMPARE:
                return self.compare_value(instr)
            self.refuse(f"the operation {op}")
        return method(instr)

    def op_const(self, instr):
        self.define(instr.dest, [])  # every word is known

    def op_add(self, instr):
        self.add_sub(instr, "add", "adc")

    def op_sub(self, instr):
        self.add_sub(instr, "sub", "sbb")

    def add_sub(self, instr, first, chained):
        t = instr.dest
        a, b = instr.args
        top = self.top(t)
        words = []
        carrying = False
        for k in range(top + 1):
            x, y = self.word(a, k), self.word(b, k)
            if not carrying and isinstance(y, int) and y == 0:
                words.append(x)
                continue
            if not carrying and first == "add" and isinstance(x, int) and x == 0:
                words.append(y)
                continue
            d = self.copy_of(x)
            self.binary(chained if carrying else first, d, y)
            carrying = True
            words.append(d)
        self.define(t, words)

    def op_and(self, instr):
        self.bitwise(instr, "and")

    def op_or(self, instr):
        self.bitwise(instr, "or")

    def op_xor(self, instr):
        self.bitwise(instr, "xor")

    def bitwise(self, instr, mnemonic):
        t = instr.dest
        a, b = instr.args
        words = [None] * WORDS[t.type]
        for k in self.needed(t):
            x, y = self.word(a, k), self.word(b, k)
            if isinstance(x, int) and not isinstance(y, int):
                x, y = y, x
            if isinstance(y, int):
                read = self.facts.read.get(t, 0) >> (16 * k) & 0xFFFF
                # Only the bits read count: an and that keeps them all, an or
                # or xor that changes none, is a copy.
                if mnemonic == "and" and not read & ~y or mnemonic != "and" and not read & y:
                    words[k] = x
                    continue
                # Bits the mask clears that are known 0 already: a copy.
                if mnemonic == "and" and not isinstance(x, int):
                    zero = self.facts.zero.get(a if self.word(a, k) is x else b, 0) >> (16 * k)
                    if (y | zero) & 0xFFFF == 0xFFFF:
                        words[k] = x
                        continue
            d = self.copy_of(x)
            self.binary(mnemonic, d, y)
            words[k] = d
        self.words[t] = words

    def op_mul(self, instr):
        t = instr.dest
        a, b = instr.args
        top = self.top(t)
        if top < 0:
            return self.define(t, [])
        if t.type == "i64" and not all(self.facts.word(v, k) == 0 for v in (a, b) for k in (2, 3)):
            return self.runtime64(instr, "runtime_multiply64", [a, b])
        if byte_product(self.facts, instr):
            x, y = self.word(a, 0), self.word(b, 0)
            if isinstance(x, int):
                x, y = y, x
            low = self.fixed(x, "ax")
            if isinstance(y, int):
                self.emit(f"mul byte [{self.program.constant16(y & 0xFF)}]", [UD(low, "ax")])
            else:
                self.emit("mul {1}l", [UD(low, "ax"), U(y, "b", memory=True)])
            return self.define(t, [self.released(low)])
        if t.type == "i32" and top == 0:
            product = self.products(a, b, 1)
            return self.define(t, product)
        return self.define(t, self.products(a, b, top + 1))

    def products(self, a, b, count):
        """The low count words of the product of a's and b's low two words
        (every pair of words one MUL, the halves added in)."""
        words = [None] * count
        for i in range(2):
            for j in range(2):
                if i + j >= count:
                    continue
                x, y = self.word(a, i), self.word(b, j)
                if 0 in (x, y) and (isinstance(x, int) and x == 0 or isinstance(y, int) and y == 0):
                    continue
                if isinstance(x, int) and not isinstance(y, int):
                    x, y = y, x
                low = self.fixed(x, "ax")
                high = self.new()
                if isinstance(y, int):
                    self.emit(f"mul word [{self.program.constant16(y & 0xFFFF)}]",
                              [UD(low, "ax"), D(high, "dx")])
                else:
                    self.emit("mul {1}", [UD(low, "ax"), U(y, memory=True), D(high, "dx")])
                self.add_at(words, i + j, low)
                if i + j + 1 < count:
                    self.add_at(words, i + j + 1, high)
        return [0 if w is None else w for w in words]

    def add_at(self, words, k, value):
        """words += value << 16k, the carry taken as far up as words go."""
        if words[k] is None:
            words[k] = self.copy_of(value)
            return
        self.binary("add", words[k], value)
        for j in range(k + 1, len(words)):
            if words[j] is None:
                words[j] = self.copy_of(0)
                self.binary("adc", words[j], 0)
                return
            self.binary("adc", words[j], 0)

    # --- shifts ---------------------------------------------------------------

    def op_shl(self, instr):
        self.shift(instr)

    def op_shr_u(self, instr):
        self.shift(instr)

    def op_shr_s(self, instr):
        self.shift(instr)

    def op_rotl(self, instr):
        self.shift(instr)

    def op_rotr(self, instr):
        self.shift(instr)

    def sign_word(self, value):
        """A word of value's sign bit (0 or FFFF)."""
        if isinstance(value, int):
            return 0xFFFF if value & 0x8000 else 0
        low = self.fixed(value, "ax")
        sign = self.new()
        self.emit("cwd", [U(low, "ax"), D(sign, "dx")])
        return self.released(sign)

    def shift(self, instr):
        t = instr.dest
        a, b = instr.args
        count_words = WORDS[t.type]
        bits = 16 * count_words
        count = self.facts.known(b, (1 << bits) - 1)
        needed = self.needed(t)
        if not needed:
            return self.define(t, [])
        if count is None:
            return self.variable_shift(instr)
        count %= bits
        q, r = divmod(count, 16)
        op = instr.op
        source = [self.word(a, k) if self.facts.reads_word(a, k) or self.facts.word(a, k)
                  is not None else 0 for k in range(count_words)]  # unread: any value

        fill = 0
        if op == "shr_s" and any(k + q >= count_words for k in needed):
            fill = self.sign_word(source[-1])

        def at(k):
            """Word k of the value moved by whole words."""
            if op == "shl":
                return source[k - q] if k - q >= 0 else 0
            if op in ("shr_u", "shr_s"):
                return source[k + q] if k + q < count_words else fill
            if op == "rotl":
                return source[(k - q) % count_words]
            return source[(k + q) % count_words]

        words = [None] * count_words
        for k in needed:
            if r == 0:
                words[k] = at(k)
                continue
            if op in ("shl", "rotl"):
                main, carry_in = at(k), at(k - 1) if op == "rotl" or k >= 1 else 0
                if op == "shl" and k == 0:
                    carry_in = 0
                words[k] = self.funnel(main, carry_in, r, "shl")
            elif op == "rotr":
                words[k] = self.funnel(at(k), at((k + 1) % count_words), r, "shr")
            else:
                higher = at(k + 1) if k + 1 < count_words or op == "shr_s" else 0
                if op == "shr_s" and k + q + 1 >= count_words:
                    # The top word shifts arithmetically.
                    words[k] = self.shift_word(at(k), r, "sar")
                    continue
                words[k] = self.funnel(at(k), higher, r, "shr")
        self.define(t, words)

    def shift_word(self, value, r, mnemonic):
        if isinstance(value, int):
            value = value & 0xFFFF
            if mnemonic == "shl":
                return (value << r) & 0xFFFF
            if mnemonic == "shr":
                return value >> r
            return ((value - (0x10000 if value & 0x8000 else 0)) >> r) & 0xFFFF
        d = self.copy_of(value)
        if r == 1:
            self.emit(f"{mnemonic} {{0}}, 1", [UD(d)])
        else:
            cl = self.fixed(r, "cx")
            self.emit(f"{mnemonic} {{0}}, {{1}}l", [UD(d), U(cl, "cx")])
        return d

    def funnel(self, main, other, r, direction):
        """(main << r) | (other >> (16 - r)) for shl, the mirror for shr."""
        shifted = self.shift_word(main, r, direction)
        if isinstance(other, int) and other == 0:
            return shifted
        back = "shr" if direction == "shl" else "shl"
        spill = self.shift_word(other, 16 - r, back)
        if isinstance(spill, int) and spill == 0:
            return shifted
        if isinstance(shifted, int) and isinstance(spill, int):
            return shifted | spill
        if isinstance(shifted, int):
            shifted, spill = spill, shifted
        if isinstance(shifted, VReg) and shifted is main:
            shifted = self.copy_of(shifted)
        self.binary("or", shifted, spill)
        return shifted

    def variable_shift(self, instr):
        t = instr.dest
        a, b = instr.args
        op = instr.op
        if t.type == "i64":
            return self.runtime64(instr, I64_SHIFTS[op], [a], count=b)
        top = self.top(t)
        # The words that move: for a shift left only those up to the highest
        # read; a right shift or rotation needs every word not known 0.
        if op == "shl":
            span = top + 1
        elif op == "shr_u" and self.facts.word(a, 1) == 0:
            span = 1
        else:
            span = 2
        words = [self.copy_of(self.word(a, k)) for k in range(span)]
        count = self.fixed(self.word(b, 0), "cx")
        step, done = self.label(), self.label()
        operands = [UD(count, "cx")] + [UD(w) for w in words]
        names = [f"{{{k + 1}}}" for k in range(span)]
        if op == "shl":
            body = [f"shl {names[0]}, 1"] + [f"rcl {n}, 1" for n in names[1:]]
        elif op in ("shr_u", "shr_s"):
            first = "sar" if op == "shr_s" and span == 2 else "shr"
            body = [f"{first} {names[-1]}, 1"] + [f"rcr {n}, 1" for n in reversed(names[:-1])]
        elif op == "rotl":
            body = [f"shl {names[0]}, 1", f"rcl {names[1]}, 1", f"adc {names[0]}, 0"]
        else:
            scratch = self.new()
            operands.append(D(scratch, early=True))
            body = [f"mov {{3}}, {names[0]}", "shr {3}, 1", f"rcr {names[1]}, 1",
                    f"rcr {names[0]}, 1"]
        lines = ["and {0}, 31", f"jz {done}", f"{step}:"] + body + [f"loop {step}", f"{done}:"]
        self.emit("\n".join(lines), operands)
        self.define(t, words + [0] * (2 - span) if op == "shr_u" else words)

    # --- division ---------------------------------------------------------

    def op_div_u(self, instr):
        self.divide(instr)

    def op_div_s(self, instr):
        self.divide(instr)

    def op_rem_u(self, instr):
        self.divide(instr)

    def op_rem_s(self, instr):
        self.divide(instr)

    def nonzero_check(self, words):
        """Traps when every word is 0 (none known nonzero)."""
        if any(isinstance(w, int) and w for w in words):
            return
        variable = [w for w in words if not isinstance(w, int)]
        if not variable:
            self.emit("jmp trap_divide_by_zero")
            return
        if len(variable) == 1:
            self.emit("cmp {0}, 0\njz trap_divide_by_zero", [U(variable[0], memory=True)])
            return
        t = self.copy_of(variable[0])
        for w in variable[1:]:
            self.binary("or", t, w)
        self.emit("jz trap_divide_by_zero")

    def divide(self, instr):
        t = instr.dest
        a, b = instr.args
        op = instr.op
        facts = self.facts
        if t.type == "i64":
            return self.runtime64(instr, I64_DIVISION[op], [a, b])
        remainder = op.startswith("rem")
        a_words = [self.word(a, 0), self.word(a, 1)]
        b_words = [self.word(b, 0), self.word(b, 1)]
        if op.endswith("_u") and b_words[1] == 0:
            divisor = b_words[0]
            self.nonzero_check([divisor])
            divisor = self.source(divisor)
            if a_words[1] == 0:
                low = self.fixed(a_words[0], "ax")
                high = self.fixed(0, "dx")
                self.divide_by("div", low, high, divisor)
                return self.define(t, [self.released(high if remainder else low), 0])
            upper = self.fixed(a_words[1], "ax")
            rest = self.fixed(0, "dx")
            self.divide_by("div", upper, rest, divisor)
            quotient_high = self.copy_of(upper)
            low = self.fixed(a_words[0], "ax")
            self.divide_by("div", low, rest, divisor)
            return self.define(t, [self.released(rest), 0] if remainder else
                               [self.released(low), quotient_high])
        if known_bits.narrow_signed_division(facts, instr):
            constant = facts.known(b, 0xFFFFFFFF)
            low = self.fixed(a_words[0], "ax")
            high = self.new()
            self.emit("cwd", [U(low, "ax"), D(high, "dx")])
            self.emit(f"idiv word [{self.program.constant16(constant & 0xFFFF)}]",
                      [UD(low, "ax"), UD(high, "dx")])
            result = self.released(high if remainder else low)
            return self.define(t, [result, self.sign_word(result) if 1 in self.needed(t)
                                   else None])
        # DX:AX ÷ CX:BX by the run-time.
        operands = [U(self.fixed(a_words[0], "ax"), "ax"), U(self.fixed(a_words[1], "dx"), "dx"),
                    U(self.fixed(b_words[0], "bx"), "bx"), U(self.fixed(b_words[1], "cx"), "cx")]
        routine = I32_DIVISION[op]
        self.calls.add(routine)
        low, high = self.new(), self.new()
        self.emit(f"call {routine}", operands + [D(low, "ax"), D(high, "dx")],
                  clobbers=("ax", "bx", "cx", "dx"))
        self.define(t, [self.released(low), self.released(high)])

    # --- the 64-bit run-time routines ------------------------------------------

    def scratch(self, words):
        """A frame area of that many words, for a routine's operand."""
        self.scratch_words += words
        return f"bp-{self.scratch_words * 2}"

    def store_words(self, value, area):
        for k in range(WORDS[value.type]):
            w = self.word(value, k)
            if isinstance(w, int):
                self.emit(f"mov word [{area}+{2 * k}], {w & 0xFFFF}")
            else:
                self.emit(f"mov [{area}+{2 * k}], {{0}}", [U(w)])

    def runtime64(self, instr, routine, values, count=None):
        """[SI] op [DI] into [BX]; a count in CX; counts return in AX."""
        self.calls.add(routine)
        areas = []
        for value in values:
            area = self.scratch(WORDS[value.type])
            self.store_words(value, area)
            areas.append(area)
        operands = []
        text = [f"lea {{{len(operands)}}}, [{areas[0]}]"]
        pointer_si = self.new()
        operands.append(D(pointer_si, "si"))
        setup = [(pointer_si, areas[0])]
        lines = []
        if len(areas) > 1:
            pointer_di = self.new()
            setup.append((pointer_di, areas[1]))
        counts = instr.op in ("clz", "ctz", "popcnt")
        result_area = None if counts else self.scratch(4)
        if result_area:
            pointer_bx = self.new()
            setup.append((pointer_bx, result_area))
        for v, area in setup:
            register = {0: "si", 1: "di"}.get(setup.index((v, area)), "bx")
            if area is result_area:
                register = "bx"
            self.emit(f"lea {{0}}, [{area}]", [D(v, register)])
            lines.append((v, register))
        uses = [U(v, register) for v, register in lines]
        if count is not None:
            uses.append(U(self.fixed(self.word(count, 0), "cx"), "cx"))
        del text
        if counts:
            result = self.new()
            self.emit(f"call {routine}", uses + [D(result, "ax")], clobbers=ALL)
            result = self.released(result)
            self.define(instr.dest, [result, 0, 0, 0] if instr.dest.type == "i64" else [result, 0])
            return
        self.emit(f"call {routine}", uses, clobbers=ALL)
        words = []
        for k in range(WORDS[instr.dest.type]):
            if k in self.needed(instr.dest):
                v = self.new()
                self.emit(f"mov {{0}}, [{result_area}+{2 * k}]", [D(v)])
                words.append(v)
            else:
                words.append(None)
        self.define(instr.dest, words)

    # --- counts, compares, conversions -------------------------------------

    def op_clz(self, instr):
        self.count(instr)

    def op_ctz(self, instr):
        self.count(instr)

    def op_popcnt(self, instr):
        self.count(instr)

    def count(self, instr):
        a = instr.args[0]
        if instr.type == "i64":
            return self.runtime64(instr, f"runtime_{instr.op}64", [a])
        routine = f"runtime_{instr.op}32"
        self.calls.add(routine)
        result = self.new()
        self.emit(f"call {routine}", [U(self.fixed(self.word(a, 0), "ax"), "ax"),
                                      U(self.fixed(self.word(a, 1), "dx"), "dx"),
                                      D(result, "ax")], clobbers=ALL)
        self.define(instr.dest, [self.released(result), 0])

    def op_eqz(self, instr):
        a = instr.args[0]
        pairs = self.compare_words(a, ("zero",))
        if not pairs:
            return self.define(instr.dest, [1, 0])
        if len(pairs) == 1:
            d = self.new()
            x = pairs[0][0]
            self.emit("cmp {0}, 1\nsbb {1}, {1}\nneg {1}", [U(x, memory=True), D(d)])
            return self.define(instr.dest, [d, 0])
        t = self.copy_of(pairs[0][0])
        for x, _ in pairs[1:]:
            self.binary("or", t, x)
        d = self.new()
        self.emit("cmp {0}, 1\nsbb {1}, {1}\nneg {1}", [U(t), D(d)])
        self.define(instr.dest, [d, 0])

    def compare_value(self, instr):
        a, b = instr.args
        op = self.as_compared(instr.op, a, b)
        pairs = self.compare_words(a, b)
        d = self.new()
        if len(pairs) == 1 and op in ("lt_u", "gt_u", "le_u", "ge_u"):
            x, y = pairs[0]
            if op in ("gt_u", "le_u"):
                x, y = y, x
            if isinstance(x, int):
                x = self.reg(x)
            tail = "neg {1}" if op in ("lt_u", "gt_u") else "inc {1}"
            if isinstance(y, int):
                self.emit(f"cmp {{0}}, {y & 0xFFFF}\nsbb {{1}}, {{1}}\n{tail}",
                          [U(x, memory=True), D(d)])
            else:
                self.emit(f"cmp {{0}}, {{2}}\nsbb {{1}}, {{1}}\n{tail}",
                          [U(x), D(d), U(y, memory=True)])
            return self.define(instr.dest, [d, 0])
        # Otherwise: a compare and jumps a word, then 1 or 0.
        true, false = self.label(), self.label()
        if not pairs:
            holds = op in ("eq", "le_s", "ge_s", "le_u", "ge_u")
            self.emit(f"mov {{0}}, {int(holds)}", [D(d)])
            return self.define(instr.dest, [d, 0])
        signed = op.endswith("_s")
        for position, (x, y) in enumerate(pairs):
            last = position == len(pairs) - 1
            self.compare(x, y)
            if op in ("eq", "ne"):
                if not last:
                    self.emit(f"jne {false if op == 'eq' else true}")
                else:
                    self.emit(f"{JUMP_TRUE[op]} {true}")
                continue
            kind = op.split("_")[0]
            suffix = "_s" if signed and position == 0 else "_u"
            if last:
                self.emit(f"{JUMP_TRUE[kind + suffix]} {true}")
            else:
                strict = {"lt": "lt", "le": "lt", "gt": "gt", "ge": "gt"}[kind]
                other = {"lt": "gt", "gt": "lt"}[strict]
                self.emit(f"{JUMP_TRUE[strict + suffix]} {true}\n{JUMP_TRUE[other + suffix]} {false}")
        self.emit(f"{false}:\nmov {{0}}, 0\njmp {true}_end\n{true}:\nmov {{0}}, 1\n{true}_end:",
                  [D(d, memory=True)])
        self.define(instr.dest, [d, 0])

    def op_wrap(self, instr):
        a = instr.args[0]
        self.define(instr.dest, [self.word(a, k) if k in self.needed(instr.dest) else None
                                 for k in range(2)])

    def op_extend_u(self, instr):
        a = instr.args[0]
        self.define(instr.dest, [self.word(a, k) if k in self.needed(instr.dest) else None
                                 for k in range(2)] + [0, 0])

    def op_extend_s(self, instr):
        a = instr.args[0]
        needed = self.needed(instr.dest)
        words = [self.word(a, k) if k in needed else None for k in range(2)]
        if 2 in needed or 3 in needed:
            sign = self.sign_word(self.word(a, 1))
            words += [sign, sign]
        self.define(instr.dest, words)

    def op_extend8_s(self, instr):
        self.extend_small(instr, 8)

    def op_extend16_s(self, instr):
        self.extend_small(instr, 16)

    def op_extend32_s(self, instr):
        self.extend_small(instr, 32)

    def extend_small(self, instr, width):
        a = instr.args[0]
        needed = self.needed(instr.dest)
        count = WORDS[instr.dest.type]
        words = [None] * count
        if width == 8:
            low = self.fixed(self.word(a, 0), "ax")
            self.emit("cbw", [UD(low, "ax")])
            words[0] = self.released(low)
        else:
            words[0] = self.word(a, 0)
            if width == 32:
                words[1] = self.word(a, 1)
        top = width // 16 if width >= 16 else 1
        if any(k >= top for k in needed):
            sign = self.sign_word(words[top - 1])
            for k in range(top, count):
                words[k] = sign
        self.define(instr.dest, words)

    def op_select(self, instr):
        a, b, condition = instr.args
        t = instr.dest
        needed = self.needed(t)
        words = [None] * WORDS[t.type]
        if not needed:
            return self.define(t, words)
        cond_words = [w for w in (self.word(condition, 0), self.word(condition, 1))
                      if not (isinstance(w, int) and w == 0)]
        if not cond_words or any(isinstance(w, int) for w in cond_words):
            chosen = a if cond_words else b  # the condition is known
            return self.define(t, [self.word(chosen, k) if k in needed else None
                                   for k in range(WORDS[t.type])])
        for k in needed:
            words[k] = self.copy_of(self.word(a, k))
        if len(cond_words) == 2:
            c = self.copy_of(cond_words[0])
            self.binary("or", c, cond_words[1])
        else:
            c = self.reg(cond_words[0])
            self.emit("cmp {0}, 0", [U(c, memory=True)])
        skip = self.label()
        self.emit(f"jnz {skip}")
        for k in needed:
            w = self.word(b, k)
            if isinstance(w, int):
                self.emit(f"mov {{0}}, {w & 0xFFFF}", [UD(words[k])])
            else:
                self.emit("mov {0}, {1}", [UD(words[k]), U(w, memory=True)])
        self.emit(f"{skip}:")
        self.define(t, words)

    # --- memory -------------------------------------------------------------

    def address(self, value, offset):
        """(template text for the address, operands) of value + offset: {A}
        stands for its register (see at)."""
        offset &= 0xFFFF
        displacement = offset - 0x10000 if offset >= 0x8000 else offset
        tail = (f"{displacement:+d}" if displacement else "") + "]"
        base = self.word(value, 0)
        if isinstance(base, int):
            return f"[{(base + offset) & 0xFFFF}]", []
        return "[{A}" + tail, [U(base, "a")]

    def op_load(self, instr):
        t = instr.dest
        size, signed, offset = instr.imm
        needed = self.needed(t)
        if not needed:
            return self.define(t, [])
        address, address_operands = self.address(instr.args[0], offset)
        words = [None] * WORDS[t.type]
        if size == 1:
            read = self.facts.read.get(t, 0)
            if signed:
                low = self.new()
                self.emit(f"mov {{0}}l, {at(address, 1)}",
                          [D(low, "ax")] + address_operands)
                self.emit("cbw", [UD(low, "ax")])
                low = self.released(low)
            else:
                low = self.new()
                self.emit(f"mov {{0}}l, {at(address, 1)}",
                          [D(low, "b")] + address_operands)
                if read & 0xFF00:
                    self.emit("mov {0}h, 0", [UD(low, "b")])
            words[0] = low
        else:
            for k in range(min(size // 2, WORDS[t.type])):
                if k not in needed and not (signed and k == size // 2 - 1):
                    continue
                shifted, operands = self.address(instr.args[0], offset + 2 * k)
                v = self.new()
                self.emit(f"mov {{0}}, {at(shifted, 1)}", [D(v)] + operands)
                words[k] = v
        loaded = max(1, size // 2)
        if any(k >= loaded for k in needed):
            if signed:
                sign = self.sign_word(words[loaded - 1])
                for k in range(loaded, WORDS[t.type]):
                    words[k] = sign
            else:
                for k in range(loaded, WORDS[t.type]):
                    words[k] = 0
        self.define(t, words)

    def op_store(self, instr):
        size, offset = instr.imm
        pointer, value = instr.args
        if size == 1:
            address, operands = self.address(pointer, offset)
            w = self.word(value, 0)
            if isinstance(w, int):
                self.emit(f"mov byte {at(address, 0)}, {w & 0xFF}", operands)
            elif operands:
                self.emit(f"mov {at(address, 0)}, {{{len(operands)}}}l", operands + [U(w, "b")])
            else:
                self.emit(f"mov {address}, {{0}}l", [U(w, "b")])
            return
        for k in range(size // 2):
            address, operands = self.address(pointer, offset + 2 * k)
            w = self.word(value, k)
            if isinstance(w, int):
                self.emit(f"mov word {at(address, 0)}, {w & 0xFFFF}", operands)
            else:
                place = f"{{{len(operands)}}}"
                self.emit(f"mov {at(address, 0)}, {place}", operands + [U(w)])

    def op_global_get(self, instr):
        t = instr.dest
        label = f"global_{instr.imm}"
        self.program.global_entry(instr.imm)
        words = [None] * WORDS[t.type]
        for k in self.needed(t):
            v = self.new()
            self.emit(f"mov {{0}}, [{label}+{2 * k}]", [D(v)])
            words[k] = v
        self.define(t, words)

    def op_global_set(self, instr):
        value = instr.args[0]
        label = f"global_{instr.imm}"
        self.program.global_entry(instr.imm)
        for k in range(WORDS[value.type]):
            w = self.word(value, k)
            if isinstance(w, int):
                self.emit(f"mov word [{label}+{2 * k}], {w & 0xFFFF}")
            else:
                self.emit(f"mov [{label}+{2 * k}], {{0}}", [U(w)])

    def op_memory_size(self, instr):
        self.define(instr.dest, [self.program.module.memory_pages[0], 0])

    def op_memory_grow(self, instr):
        pages = self.program.module.memory_pages[0]
        a = instr.args[0]
        words = [self.word(a, 0), self.word(a, 1)]
        low, high = self.new(), self.new()
        operands = [D(low, early=True), D(high, early=True)]
        lines = []
        done, fail = self.label(), self.label()
        for w in words:
            if isinstance(w, int):
                if w:
                    lines.append(f"jmp {fail}")
                continue
            operands.append(U(w))
            lines += [f"cmp {{{len(operands) - 1}}}, 0", f"jne {fail}"]
        lines += [f"mov {{0}}, {pages}", "mov {1}, 0", f"jmp {done}", f"{fail}:",
                  "mov {0}, 65535", "mov {1}, 65535", f"{done}:"]
        self.emit("\n".join(lines), operands)
        self.define(instr.dest, [low, high])

    # --- calls ----------------------------------------------------------------

    def op_call(self, instr):
        callee = self.program.module.functions[instr.imm]
        self.calls.add(instr.imm)
        for value in instr.args:
            for k in reversed(range(WORDS[value.type])):
                w = self.word(value, k)
                if isinstance(w, int):
                    w = self.reg(w)
                self.emit("push {0}", [U(w, memory=True)])
        results = []
        operands = []
        if callee.results:
            for k in range(WORDS[callee.results[0]]):
                v = self.new()
                operands.append(D(v, RESULT_REGISTERS[k]))
                results.append(v)
        self.emit(f"call {self.program.symbol(instr.imm)}", operands, clobbers=CALL_CLOBBERS,
                  kind="es?")
        if instr.dest is not None:
            self.define(instr.dest, [self.released(v) for v in results])

    def op_import(self, instr):
        callee = self.program.module.functions[instr.imm]
        name = callee.import_name
        if name not in IMPORTS:
            self.refuse(f"a call of the import {name}, which the translator does not know")
        count, results = IMPORTS[name]
        if callee.params != ["i32"] * count or callee.results != results:
            signature = f"({', '.join(['i32'] * count)}) -> {' '.join(results) or '()'}"
            self.refuse(f"the import {name} with a signature other than {signature}")
        getattr(self, "import_" + callee.import_name)(instr, *instr.args)

    def set_es(self, segment):
        w = self.word(segment, 0)
        if isinstance(w, int):
            self.emit(f"mov es, [{self.program.constant16(w)}]", kind="es", value=w)
        else:
            self.emit("mov es, {0}", [U(w, memory=True)], kind="es?")

    def byte_result(self, instr, low):
        """AL's byte as the result; AH cleared where a reader looks at it."""
        if instr.dest is None:
            return
        if self.facts.read.get(instr.dest, 0) & 0xFF00:
            self.emit("mov {0}h, 0", [UD(low, "b")])
        self.define(instr.dest, [low, 0])

    def import_PortIn(self, instr, port):
        low = self.new()
        self.emit("in al, dx", [U(self.fixed(self.word(port, 0), "dx"), "dx"), D(low, "ax")])
        # Out of AL into a register of its own, so that several bytes read
        # can wait in registers (the copy goes where AL can keep it).
        self.byte_result(instr, self.copy_of(low))

    def import_PortOut(self, instr, port, value):
        v = self.word(value, 0)
        self.emit("out dx, al", [U(self.fixed(self.word(port, 0), "dx"), "dx"),
                                 U(self.fixed(v, "ax"), "ax")])

    def far_offset(self, offset):
        w = self.word(offset, 0)
        return self.reg(w, "a") if isinstance(w, int) else w

    def import_FarRead(self, instr, segment, offset):
        pointer = self.far_offset(offset)
        self.set_es(segment)
        low = self.new()
        self.emit("mov {0}l, [es:{1}]", [D(low, "b"), U(pointer, "a")])
        self.byte_result(instr, low)

    def import_FarWrite(self, instr, segment, offset, value):
        pointer = self.far_offset(offset)
        self.set_es(segment)
        if instr in self.rmw:
            mask = self.word(self.rmw[instr], 0)
            if isinstance(mask, int):
                self.emit(f"xor byte [es:{{0}}], {mask & 0xFF}", [U(pointer, "a")])
            else:
                self.emit("xor [es:{0}], {1}l", [U(pointer, "a"), U(mask, "b")])
            return
        v = self.word(value, 0)
        if isinstance(v, int):
            self.emit(f"mov byte [es:{{0}}], {v & 0xFF}", [U(pointer, "a")])
        else:
            self.emit("mov [es:{0}], {1}l", [U(pointer, "a"), U(v, "b")])

    def import_SoftwareInterrupt(self, instr, vector, registers):
        number = self.facts.known(vector, 0xFF)
        if number is None:
            self.refuse("an interrupt number that is not a constant")
        pointer = self.fixed(self.word(registers, 0), "si")
        result = self.new()
        lines = ["mov ax, [si]", "mov bx, [si+4]", "mov cx, [si+8]", "mov dx, [si+12]",
                 "push si", "push bp", f"int 0x{number:02X}", "pop bp", "pop si",
                 "mov [si], ax", "mov [si+4], bx", "mov [si+8], cx", "mov [si+12], dx",
                 "pushf", "pop ax"]
        self.emit("\n".join(lines), [U(pointer, "si"), D(result, "ax")], clobbers=ALL,
                  kind="es?")
        if instr.dest is not None:
            self.define(instr.dest, [self.released(result), 0])

    def import_HookBreakAt(self, instr, flag):
        self.emit("call runtime_hook_break", [U(self.fixed(self.word(flag, 0), "ax"), "ax")],
                  clobbers=ALL, kind="es?")

    def import_UnhookBreak(self, instr):
        self.emit("call runtime_unhook_break", clobbers=ALL, kind="es?")

    def import_RaiseBreakAsBios(self, instr):
        self.emit("push ds\nmov ax, 0x0040\nmov ds, ax\nint 0x1B\npop ds", clobbers=ALL,
                  kind="es?")

    def import_RepMovsb(self, instr, destination, source, count):
        self.emit("push ds\npop es\nrep movsb",
                  [U(self.fixed(self.word(destination, 0), "di"), "di"),
                   U(self.fixed(self.word(source, 0), "si"), "si"),
                   U(self.fixed(self.word(count, 0), "cx"), "cx")],
                  clobbers=("si", "di", "cx"), kind="es?")

    def import_RepStosb(self, instr, destination, value, count):
        self.emit("push ds\npop es\nrep stosb",
                  [U(self.fixed(self.word(destination, 0), "di"), "di"),
                   U(self.fixed(self.word(value, 0), "ax"), "ax"),
                   U(self.fixed(self.word(count, 0), "cx"), "cx")],
                  clobbers=("di", "cx"), kind="es?")


def select(program, function, facts):
    selector = Selector(program, function, facts)
    blocks = selector.run()
    return selector, blocks
