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
changes every register but SI and DI. Block parameters are copies on each
way in (the ways out of a branch that carry values have their own block).
This file holds the function, its blocks, branches and compares; the
arithmetic is selection_arithmetic.py's, memory, calls and the platform's
calls selection_memory.py's.
"""

import ir
from machine import D, MBlock, MInstr, RESULT_REGISTERS, U, UD, VReg, WORDS
from selection_arithmetic import ArithmeticSelection
from selection_memory import MemorySelection
from wasm_module import Refusal

# Operations selected by one method for the whole family: (op -> method).
SHARED_METHODS = {op: "compare_value" for op in ir.COMPARE} | \
    {op: "shift" for op in ("shl", "shr_u", "shr_s", "rotl", "rotr")} | \
    {op: "divide" for op in ("div_u", "div_s", "rem_u", "rem_s")} | \
    {op: "count" for op in ("clz", "ctz", "popcnt")}
JUMP_TRUE = {"eq": "je", "ne": "jne", "lt_s": "jl", "gt_s": "jg", "le_s": "jle", "ge_s": "jge",
             "lt_u": "jb", "gt_u": "ja", "le_u": "jbe", "ge_u": "jae"}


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


class Selector(ArithmeticSelection, MemorySelection):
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
        self.reads_interrupt_flags = self.imports_called({"InterruptFlags"})
        if self.reads_interrupt_flags and not self.imports_called({"SoftwareInterrupt"}):
            self.refuse("InterruptFlags without a SoftwareInterrupt of its own function")

    def imports_called(self, names):
        """Whether the function calls one of the named imports."""
        functions = self.program.module.functions
        return any(instr.op == "import" and functions[instr.imm].import_name in names
                   for block in self.function.blocks for instr in block.instrs)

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

    def move(self, destination, value, cls="r"):
        """destination = value, a constant or a vreg, as a copy the
        allocator may make a move of a register to itself."""
        if isinstance(value, int):
            self.emit(f"mov {{0}}, {value & 0xFFFF}", [D(destination, cls)], copy=True)
        else:
            self.emit("mov {0}, {1}", [D(destination, cls), U(value, memory=True)], copy=True)

    def reg(self, value, cls="r"):
        """A vreg holding value (an int is loaded)."""
        if isinstance(value, int):
            v = self.new()
            self.move(v, value, cls)
            return v
        return value

    def fixed(self, value, register):
        """A fresh vreg in the given register holding value."""
        v = self.new()
        self.move(v, value, register)
        return v

    def released(self, v):
        """A value an instruction leaves in a fixed register, moved to one of
        its own: the allocator joins the two where the register stays free,
        so the fixed register is not held for as long as the value lives."""
        return self.copy_of(v)

    def copy_of(self, value):
        """A fresh vreg to be written in place (two-address code)."""
        v = self.new()
        self.move(v, value)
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

    def binary(self, mnemonic, destination, source):
        """destination = destination op source, in place."""
        if isinstance(source, int):
            self.emit(f"{mnemonic} {{0}}, {source & 0xFFFF}", [UD(destination, memory=True)])
        else:
            self.emit(f"{mnemonic} {{0}}, {{1}}",
                      [UD(destination, memory=True), U(source, memory=True)])

    def store_words(self, value, area):
        """Every word of value into the words at area (a label or a frame
        address), a constant word as an immediate."""
        for k in range(WORDS[value.type]):
            w = self.word(value, k)
            if isinstance(w, int):
                self.emit(f"mov word [{area}+{2 * k}], {w & 0xFFFF}")
            else:
                self.emit(f"mov [{area}+{2 * k}], {{0}}", [U(w)])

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
                self.move(d, a + c)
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
                    self.move(d, s)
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
        method = getattr(self, "op_" + op, None) or getattr(self, SHARED_METHODS.get(op, ""), None)
        if method is None:
            self.refuse(f"the operation {op}")
        return method(instr)

    def op_const(self, instr):
        self.define(instr.dest, [])  # every word is known


    def op_eqz(self, instr):
        a = instr.args[0]
        pairs = self.compare_words(a, ("zero",))
        if not pairs:
            return self.define(instr.dest, [1, 0])
        if any(isinstance(x, int) for x, _ in pairs):
            return self.define(instr.dest, [0, 0])  # a word known not zero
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

def select(program, function, facts):
    selector = Selector(program, function, facts)
    blocks = selector.run()
    return selector, blocks
