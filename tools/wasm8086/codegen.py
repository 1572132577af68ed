"""Instruction selection: the functions of a WebAssembly module as 8086
assembly (nasm), one WebAssembly instruction at a time.

In:  a Function of wasm_module, the Program (wasm8086.py: the platform's
     calls, the constant pools, which functions recurse), the function's
     LocalRanges (liveness.py) and RegisterAllocation (registers.py).
Out: FunctionTranslator.lines, the function's code after the peephole pass
     (peephole.py), and frame_bytes, its deepest use of the 8086 stack; or
     a Refusal naming what it does not translate. The code follows the
     calling convention written at the top of runtime8086.asm.

The operand stack is kept as descriptions rather than as values: constants,
frame words (locals and one 8-byte slot per stack position) or a local's
SI or DI, the DX:AX pair, arithmetic not yet done, and comparisons not yet
made. Each is turned into instructions where it is used, and then only as
wide as the user needs: an OUT or a byte store needs 8 bits, an address 16.
Each read of a local has its live range's bound, so a byte product stays a
MUL of bytes and a 16-bit dividend by a constant one DIV. What ES holds is
known across labels and loop starts. i32 is two 16-bit words, i64 four;
the longer operations are in integer_instructions.py, most of them calls of
the run-time.
"""

from integer_instructions import IntegerInstructions
import peephole
from liveness import LocalRanges, bit_length, result_bits
from registers import RegisterAllocation
from wasm_module import Refusal

MASK32 = 0xFFFFFFFF
MASK64 = (1 << 64) - 1


def registers_in(entry):
    """The registers of locals (SI, DI) an operand stack entry reads."""
    if entry.kind == "mem" and entry.register:
        return {entry.base}
    if entry.kind in ("op", "cmp"):
        return registers_in(entry.a) | registers_in(entry.b)
    return set()


class Entry:
    """One value of the operand stack, as the code generator sees it."""

    def __init__(self, kind, ty, bits, **fields):
        self.kind = kind  # const, mem, reg, op, cmp
        self.ty = ty
        self.bits = bits  # the value is below 2**bits
        self.value = fields.get("value")
        self.base = fields.get("base")  # mem: the address expression
        self.size = fields.get("size")  # mem: bytes that may be non-zero
        self.owner = fields.get("owner")  # mem: the local or global it reads
        self.register = fields.get("register", False)  # mem: base names SI or DI
        self.valid = fields.get("valid")  # reg: 8, 16 or 32 bits in AL, AX, DX:AX
        # reg: the value is AX's sign extended (CWD widens it, not a zero DX)
        self.signed16 = fields.get("signed16", False)
        self.op = fields.get("op")
        self.a = fields.get("a")
        self.b = fields.get("b")

    def owners(self):
        if self.kind == "mem":
            return {self.owner} if self.owner is not None else set()
        if self.kind in ("op", "cmp"):
            return self.a.owners() | self.b.owners()
        return set()

    def has_reg(self):
        if self.kind == "reg":
            return True
        if self.kind in ("op", "cmp"):
            return self.a.has_reg() or self.b.has_reg()
        return False


def const(ty, value):
    value &= MASK32 if ty == "i32" else MASK64
    return Entry("const", ty, bit_length(value), value=value)


def reg(bits, valid=32, signed16=False):
    return Entry("reg", "i32", min(bits, 32), valid=valid, signed16=signed16)


def has_comparison(entry):
    """A comparison not yet made, in the value: making it takes AX..DX."""
    return entry.kind == "cmp" or entry.kind == "op" and \
        (has_comparison(entry.a) or has_comparison(entry.b))


def mem(ty, base, size, bits, owner=None, register=False):
    return Entry("mem", ty, bits, base=base, size=size, owner=owner, register=register)


COMPARE_INVERSE = {"eq": "ne", "ne": "eq", "lt_s": "ge_s", "ge_s": "lt_s", "gt_s": "le_s",
                   "le_s": "gt_s", "lt_u": "ge_u", "ge_u": "lt_u", "gt_u": "le_u", "le_u": "gt_u"}
COMPARE_SWAPPED = {"eq": "eq", "ne": "ne", "lt_s": "gt_s", "gt_s": "lt_s", "le_s": "ge_s",
                   "ge_s": "le_s", "lt_u": "gt_u", "gt_u": "lt_u", "le_u": "ge_u", "ge_u": "le_u"}
# Jump when the relation holds: on equal high words the low words decide,
# always unsigned.
JUMP = {"eq": "je", "ne": "jne", "lt_s": "jl", "gt_s": "jg", "le_s": "jle", "ge_s": "jge",
        "lt_u": "jb", "gt_u": "ja", "le_u": "jbe", "ge_u": "jae"}
STRICT = {"lt_s": ("jl", "jg"), "gt_s": ("jg", "jl"), "le_s": ("jl", "jg"), "ge_s": ("jg", "jl"),
          "lt_u": ("jb", "ja"), "gt_u": ("ja", "jb"), "le_u": ("jb", "ja"), "ge_u": ("ja", "jb")}
UNSIGNED_LOW = {"lt_s": "jb", "gt_s": "ja", "le_s": "jbe", "ge_s": "jae", "lt_u": "jb",
                "gt_u": "ja", "le_u": "jbe", "ge_u": "jae"}

LAZY_OPS = ("add", "sub", "and", "or", "xor")
LOW_OP = {"add": "add", "sub": "sub", "and": "and", "or": "or", "xor": "xor"}
HIGH_OP = {"add": "adc", "sub": "sbb", "and": "and", "or": "or", "xor": "xor"}
JUMPS = {"jmp", "je", "jne", "jz", "jnz", "jl", "jg", "jle", "jge", "jb", "ja", "jbe", "jae",
         "jc", "jnc", "js", "jns", "jo", "jno", "jp", "jnp", "jcxz", "loop"}


class FunctionTranslator(IntegerInstructions):
    def __init__(self, program, function):
        self.program = program
        self.function = function
        self.module = program.module
        self.name = function.name
        self.lines = []
        self.label_count = 0
        self.prefix = f"f{function.index}"
        self.stack = []
        self.max_depth = 0
        self.dead = False
        self.dead_nesting = 0
        self.dx_holds = None  # a constant DX is known to hold
        self.es_holds = None  # a constant ES is known to hold
        self.jump_es = {}  # label ahead -> what ES holds at each jump to it
        self.loop_es = {}  # loop start -> what ES holds there
        self.back_edge_es = {}  # loop start -> what ES held at its jumps back
        self.calls = set()
        self.local_types = function.params + function.locals
        self.ranges = LocalRanges(function, program.import_result_bits, program.module)
        self._lay_out_frame()
        self.allocation = RegisterAllocation(function, self.ranges, self.module)

    # --- output -----------------------------------------------------------

    def refuse(self, what):
        raise Refusal(f"{what} in {self.name}")

    def emit(self, text, keeps_dx=False):
        words = text.split()
        if words[0] in JUMPS and words[-1].startswith("."):
            self.jump_to(words[-1])
        self.lines.append("        " + text)
        if not keeps_dx:
            self.dx_holds = None

    def jump_to(self, target):
        """Before a jump within the function: ES as a loop's start expects
        it, or what it holds noted for the label ahead."""
        if target in self.loop_es:
            seen = self.back_edge_es.setdefault(target, self.es_holds)
            if seen != self.es_holds:
                self.back_edge_es[target] = None
            wanted = self.loop_es[target]
            if wanted is not None and self.es_holds != wanted:
                self.set_es_constant(wanted)
        else:
            self.jump_es.setdefault(target, []).append(self.es_holds)

    def set_es_constant(self, value):
        if self.es_holds != value:
            self.lines.append(f"        mov es, [{self.program.constant16(value)}]")
            self.es_holds = value

    def label(self, name, loop=False):
        """ES is known at a label when every way in agrees on it; at a loop's
        start, what it holds on the way in is what each jump back restores
        (on the way in, what the jumps back held in the first round)."""
        last = self.lines[-1].split() if self.lines else []
        falls_in = not (last and (last[0] == "jmp" or last[0].startswith("ret")))
        if loop and falls_in:
            # What the jumps back held the round before: set once on the way in.
            hint = self.program.loop_es_hints.get(self.function.index, {}).get(name)
            if hint is not None:
                self.set_es_constant(hint)
        incoming = self.jump_es.pop(name, []) + ([self.es_holds] if falls_in else [])
        agreed = incoming and all(value == incoming[0] for value in incoming)
        self.es_holds = incoming[0] if agreed else None
        if loop:
            self.loop_es[name] = self.es_holds
        self.lines.append(f"{name}:")
        self.dx_holds = None

    def new_label(self):
        self.label_count += 1
        return f".L{self.label_count}"

    def set_dx(self, value):
        if self.dx_holds != value:
            self.emit(f"mov dx, {value}")
            self.dx_holds = value

    # --- frame ------------------------------------------------------------

    def _lay_out_frame(self):
        # Parameters above the return address, last one lowest; locals and
        # the stack slots below BP.
        self.local_base = {}
        offset = 4
        for index in reversed(range(len(self.function.params))):
            self.local_base[index] = f"bp+{offset}"
            offset += 4 if self.local_types[index] == "i32" else 8
        self.argument_bytes = offset - 4
        below = 0
        for index in range(len(self.function.params), len(self.local_types)):
            below += 4 if self.local_types[index] == "i32" else 8
            self.local_base[index] = f"bp-{below}"
        self.locals_bytes = below

    def slot(self, position):
        self.max_depth = max(self.max_depth, position + 1)
        return f"bp-{self.prefix}_slots-{8 * position}"

    def local_entry(self, index, at):
        """The local as read or written by the instruction at body index `at`:
        its live range there has its own bound."""
        ty = self.local_types[index]
        bits = self.ranges.bits_at(at)
        full = 4 if ty == "i32" else 8
        size = 2 if bits <= 16 else (4 if bits <= 32 else 8)
        register = self.allocation.register_of(self.ranges.range_of[at])
        if register:
            return mem(ty, register, 2, bits, owner=index, register=True)
        return mem(ty, self.local_base[index], min(size, full), bits, owner=index)

    # --- the operand stack -----------------------------------------------

    def push(self, entry):
        self.stack.append(entry)
        self.max_depth = max(self.max_depth, len(self.stack))
        # Arithmetic or a comparison not yet made must not read a slot above
        # its own, which the next values overwrite: made now, unless a
        # branch or select takes it at once.
        if entry.kind in ("op", "cmp") and self.peek() not in ("if", "br_if", "select") and \
                self.reads_slot_above(entry, len(self.stack) - 1):
            self.spill(len(self.stack) - 1)

    def reads_slot_above(self, entry, position):
        if entry.kind in ("op", "cmp"):
            return self.reads_slot_above(entry.a, position) or \
                self.reads_slot_above(entry.b, position)
        slots = f"bp-{self.prefix}_slots-"
        return entry.kind == "mem" and entry.owner is None and entry.base.startswith(slots) and \
            int(entry.base[len(slots):]) // 8 > position

    def pop(self):
        return self.stack.pop()

    def spill(self, position):
        """Puts the value at a stack position into its own slot, whole."""
        entry = self.stack[position]
        if entry.kind == "const":
            return
        if entry.kind == "mem" and entry.owner is None and entry.base == self.slot(position):
            return
        slot = self.slot(position)
        # Out of the stack while it is loaded: a load that frees AX..DX for
        # another operand must not come back to spill this one again.
        self.stack[position] = mem(entry.ty, slot, 0, entry.bits)
        if entry.ty == "i64":
            self.store64(entry, slot)
            self.stack[position] = mem("i64", slot, 8, entry.bits)
        elif entry.kind == "cmp":
            self.load(entry, 16, "ax", None)
            self.emit(f"mov [{slot}], ax")
            self.stack[position] = mem("i32", slot, 2, 1)
        else:
            if entry.bits <= 16:
                if entry.kind == "mem" and entry.register:
                    self.emit(f"mov [{slot}], {entry.base}")
                else:
                    self.load(entry, 16, "ax", None)
                    self.emit(f"mov [{slot}], ax")
                self.stack[position] = mem("i32", slot, 2, entry.bits)
            else:
                self.load(entry, 32, "ax", "dx")
                self.emit(f"mov [{slot}], ax")
                self.emit(f"mov [{slot}+2], dx")
                self.stack[position] = mem("i32", slot, 4, entry.bits)

    def free_registers(self):
        """Before AX..DX are used: whatever still waits in them goes to its slot."""
        for position, entry in enumerate(self.stack):
            if entry.has_reg():
                self.spill(position)

    def before_writing(self, owner):
        """Before a local or global changes: values that read it are kept,
        arithmetic on AX..DX done there."""
        for position, entry in enumerate(self.stack):
            if owner in entry.owners():
                if entry.kind == "op" and entry.has_reg():
                    self.stack[position] = self.to_registers(entry, 16 if entry.bits <= 16 else 32)
                else:
                    self.spill(position)

    def normalize(self):
        for position in range(len(self.stack)):
            self.spill(position)

    # --- operands -----------------------------------------------------------

    def word(self, entry, index):
        """An operand for a word of a constant or a frame value."""
        if entry.kind == "const":
            return str((entry.value >> (16 * index)) & 0xFFFF)
        if 2 * index >= entry.size:
            return "0"
        if entry.register:
            return entry.base
        return f"word [{entry.base}+{2 * index}]"

    def byte(self, entry):
        if entry.kind == "const":
            return str(entry.value & 0xFF)
        assert not entry.register, "SI and DI have no byte halves"
        return f"byte [{entry.base}]"

    def sized(self, entry, size):
        """A frame value as an operand of `size` (byte or word); a local in
        SI or DI is its register, a word, whatever the size."""
        return entry.base if entry.register else f"{size} [{entry.base}]"

    @staticmethod
    def in_register(*entries):
        """Some operand is a local in SI or DI, which byte operations cannot take."""
        return any(entry.kind == "mem" and entry.register or
                   entry.kind in ("op", "cmp") and FunctionTranslator.in_register(entry.a, entry.b)
                   for entry in entries)

    def load(self, entry, width, low, high):
        """Puts the low `width` bits of an i32 value into `low` (and `high`
        for 32): AX/DX or BX/CX. Bits above `width` are left undefined. A
        value of the stack still waiting in AX..DX goes to its slot first."""
        if not entry.has_reg() and any(other.has_reg() for other in self.stack):
            self.free_registers()
        low8 = low[0] + "l" if low in ("ax", "bx", "cx", "dx") else None
        if entry.kind == "const":
            value = entry.value
            if width == 8:
                self.emit(f"mov {low8}, {value & 0xFF}", keeps_dx=(low != "dx"))
            else:
                self.emit(f"mov {low}, {value & 0xFFFF}", keeps_dx=(low != "dx"))
                if width == 32:
                    self.emit(f"mov {high}, {value >> 16}", keeps_dx=(high != "dx"))
        elif entry.kind == "mem":
            if width == 8 and not entry.register:
                self.emit(f"mov {low8}, byte [{entry.base}]", keeps_dx=(low != "dx"))
            else:
                self.emit(f"mov {low}, {self.word(entry, 0)}", keeps_dx=(low != "dx"))
                if width == 32:
                    self.emit(f"mov {high}, {self.word(entry, 1)}", keeps_dx=(high != "dx"))
        elif entry.kind == "reg":
            if width > entry.valid:
                if entry.valid == 8:
                    self.emit("xor ah, ah", keeps_dx=True)
                if width == 32:
                    self.emit("cwd" if entry.signed16 else "xor dx, dx")
                entry.valid = width
            if low != "ax":
                self.emit(f"mov {low}, ax", keeps_dx=True)
                if width == 32:
                    self.emit(f"mov {high}, dx", keeps_dx=(high != "dx"))
        elif entry.kind == "op":
            if width == 8 and self.in_register(entry.b):
                width = 16
            self.load(entry.a, width, low, high)
            b = entry.b
            if entry.op == "and" and b.kind == "const" and \
                    b.value & ((1 << width) - 1) == (1 << width) - 1:
                return  # a mask of all the bits wanted
            if width == 8:
                self.emit(f"{LOW_OP[entry.op]} {low8}, {self.byte(b)}", keeps_dx=(low != "dx"))
            else:
                self.emit(f"{LOW_OP[entry.op]} {low}, {self.word(b, 0)}", keeps_dx=(low != "dx"))
                if width == 32:
                    self.emit(f"{HIGH_OP[entry.op]} {high}, {self.word(b, 1)}",
                              keeps_dx=(high != "dx"))
        elif entry.kind == "cmp":
            done, true = self.new_label(), self.new_label()
            self.branch(entry, true)
            self.emit(f"mov {low}, 0")
            self.emit(f"jmp short {done}")
            self.label(true)
            self.emit(f"mov {low}, 1")
            self.label(done)
            if width == 32:
                self.emit(f"xor {high}, {high}")

    def to_registers(self, entry, width=32):
        """The value into DX:AX (AX, AL for narrower widths) as a reg entry."""
        if entry.kind == "reg" and entry.valid >= width:
            return entry
        self.load(entry, width, "ax", "dx")
        return reg(entry.bits if entry.kind != "cmp" else 1, width)

    def operand_pair(self, a, b, width):
        """a into DX:AX (AX, AL), b as something an instruction can take:
        a constant, a frame word or CX:BX."""
        if has_comparison(a) and b.kind not in ("const", "mem") or \
                has_comparison(b) and a.kind not in ("const", "mem"):
            a, b = self.settled(a, b)
        if b.kind in ("const", "mem"):
            self.load(a, width, "ax", "dx")
            return b
        if b.kind == "reg":
            self.load(b, width, "bx", "cx")
            self.load(a, width, "ax", "dx")
        elif a.kind == "reg" or a.has_reg():
            self.load(a, width, "bx", "cx")
            self.load(b, width, "ax", "dx")
            self.emit("xchg ax, bx")
            if width == 32:
                self.emit("xchg dx, cx")
        else:
            self.load(b, width, "bx", "cx")
            self.load(a, width, "ax", "dx")
        return Entry("pair", "i32", b.bits)

    def operand_word(self, b, index, width):
        if b.kind == "pair":
            return ["bl" if width == 8 else "bx", "cx"][index]
        if width == 8:
            return self.byte(b)
        return self.word(b, index)

    # --- branches ---------------------------------------------------------

    def branch(self, condition, target, when=True):
        """Jumps to target when the i32 condition is non-zero (when=True) or
        zero. A comparison not yet made is made here, as jumps."""
        if condition.kind == "cmp":
            op = condition.op if when else COMPARE_INVERSE[condition.op]
            self.compare_jump(op, condition.a, condition.b, target)
            return
        if condition.kind == "const":
            if (condition.value != 0) == when:
                self.emit(f"jmp {target}")
            return
        jump = "jnz" if when else "jz"
        if condition.kind == "op" and condition.op == "and" and condition.b.kind == "const" \
                and condition.a.kind == "mem":
            mask = condition.b.value
            if mask <= 0xFF:
                self.emit(f"test {self.sized(condition.a, 'byte')}, {mask}", keeps_dx=True)
                self.emit(f"{jump} {target}", keeps_dx=True)
                return
            if mask <= 0xFFFF:
                self.emit(f"test {self.sized(condition.a, 'word')}, {mask}", keeps_dx=True)
                self.emit(f"{jump} {target}", keeps_dx=True)
                return
        if condition.kind == "mem" and condition.bits <= 16:
            size = "byte" if condition.bits <= 8 else "word"
            self.emit(f"cmp {self.sized(condition, size)}, 0", keeps_dx=True)
            self.emit(f"{jump} {target}", keeps_dx=True)
            return
        width = 8 if condition.bits <= 8 else (16 if condition.bits <= 16 else 32)
        self.load(condition, width, "ax", "dx")
        if width == 8:
            self.emit("test al, al", keeps_dx=True)
        elif width == 16:
            self.emit("test ax, ax", keeps_dx=True)
        else:
            self.emit("or ax, dx")
        self.emit(f"{jump} {target}", keeps_dx=True)

    def compare_jump(self, op, a, b, target):
        signed = op.endswith("_s")
        narrow = max(a.bits, b.bits)
        if a.ty == "i64" and narrow < 64:
            op = op[:-1] + "u" if signed else op  # neither is negative
            signed = False
        if a.ty == "i64" and narrow > 32:
            self.compare_jump64(op, a, b, target)
            return
        # Values below 2**15 compare the same signed and unsigned.
        if signed and narrow <= 15:
            op = op[:-1] + "u"
            signed = False
        if a.kind == "const" and b.kind != "const":
            a, b = b, a
            op = COMPARE_SWAPPED[op]
        if not signed and narrow <= 16:
            width = 8 if narrow <= 8 and not self.in_register(a, b) else 16
            if a.kind == "mem" and b.kind == "const":
                size = "byte" if narrow <= 8 else "word"
                self.emit(f"cmp {self.sized(a, size)}, {b.value}", keeps_dx=True)
            else:
                b = self.operand_pair(a, b, width)
                left = "al" if width == 8 else "ax"
                self.emit(f"cmp {left}, {self.operand_word(b, 0, width)}", keeps_dx=True)
            self.emit(f"{JUMP[op]} {target}", keeps_dx=True)
            return
        if a.kind == "mem" and a.size >= 4 and b.kind == "const":
            high = f"cmp {self.word(a, 1)}, {self.word(b, 1)}"
            low = f"cmp {self.word(a, 0)}, {self.word(b, 0)}"
        else:
            b = self.operand_pair(a, b, 32)
            high = f"cmp dx, {self.operand_word(b, 1, 32)}"
            low = f"cmp ax, {self.operand_word(b, 0, 32)}"
        if op in ("eq", "ne"):
            skip = self.new_label()
            self.emit(low, keeps_dx=True)
            self.emit(f"jne {target if op == 'ne' else skip}", keeps_dx=True)
            self.emit(high, keeps_dx=True)
            self.emit(f"{JUMP[op]} {target}", keeps_dx=True)
            self.lines.append(f"{skip}:")
            return
        skip = self.new_label()
        true_jump, false_jump = STRICT[op]
        self.emit(high, keeps_dx=True)
        self.emit(f"{true_jump} {target}", keeps_dx=True)
        self.emit(f"{false_jump} {skip}", keeps_dx=True)
        self.emit(low, keeps_dx=True)
        self.emit(f"{UNSIGNED_LOW[op]} {target}", keeps_dx=True)
        self.lines.append(f"{skip}:")

    # --- i64 ----------------------------------------------------------------

    def store64(self, entry, base):
        # The words go through AX: a value waiting there goes to its slot.
        if any(other.has_reg() for other in self.stack):
            self.free_registers()
        for index in range(4):
            source = self.word(entry, index)
            if entry.kind == "mem" and entry.base == base and 2 * index < entry.size:
                continue
            if source.startswith("word"):
                self.emit(f"mov ax, {source}", keeps_dx=True)
                self.emit(f"mov [{base}+{2 * index}], ax", keeps_dx=True)
            else:
                self.emit(f"mov word [{base}+{2 * index}], {source}", keeps_dx=True)

    def i64_in_memory(self, entry, position):
        """An i64 operand as a frame address (constants go to the pool)."""
        if entry.kind == "const":
            return self.program.constant64(entry.value)
        if entry.kind == "mem" and entry.size == 8:
            return entry.base
        slot = self.slot(position)
        self.store64(entry, slot)
        return slot

    def i32_as_i64(self, entry, position):
        """i64.extend_i32_u: the value as an i64 whose high half is zero."""
        if entry.kind == "const":
            return const("i64", entry.value)
        if entry.kind == "mem" and not entry.register:
            return mem("i64", entry.base, entry.size, entry.bits, entry.owner)
        slot = self.slot(position)
        self.load(entry, 32, "ax", "dx")
        self.emit(f"mov [{slot}], ax")
        self.emit(f"mov [{slot}+2], dx")
        return mem("i64", slot, 4, entry.bits)

    # --- translation --------------------------------------------------------

    def translate(self):
        function = self.function
        self.lines.append(f"{self.program.symbol(function.index)}:  ; {function.name}")
        self.emit("push bp")
        self.emit("mov bp, sp")
        self.emit(f"sub sp, {self.prefix}_frame")
        if self.program.checks_stack(function.index):
            # What the call still needs below here: its need less what its
            # arguments, return address, BP and frame have already taken.
            self.emit(f"cmp sp, stack_floor+{self.prefix}_need-{self.prefix}_frame-"
                      f"{self.argument_bytes + 4}")
            self.emit("jb stack_overflow")
        zeroed = [index for index in range(len(function.params), len(self.local_types))
                  if self.ranges.needs_zero(index)]
        if zeroed:
            self.emit("xor ax, ax")
        for index in zeroed:
            register = self.allocation.register_of(self.ranges.entry_range[index])
            if register:
                self.emit(f"xor {register}, {register}")
            for offset in range(0, 4 if self.local_types[index] == "i32" else 8, 2):
                self.emit(f"mov [{self.local_base[index]}+{offset}], ax")
        self.controls = [{"kind": "function", "label": f".return", "height": 0,
                          "results": function.results, "snapshot": [], "targeted": False}]
        body = function.body
        self.index = 0
        while self.index < len(body):
            name, immediate = body[self.index]
            self.index += 1
            if self.dead:
                self.skip(name)
                continue
            self.instruction(name, immediate)
            if self.index - 1 in self.ranges.result_of and self.stack:
                # The bounds stage may know the result narrower.
                top = self.stack[-1]
                top.bits = min(top.bits, self.ranges.result_bits_at(self.index - 1))
        self.lines.append(".return:")
        self.emit("mov sp, bp")
        self.emit("pop bp")
        self.emit(f"ret {self.argument_bytes}" if self.argument_bytes else "ret")
        self.lines = peephole.optimize(self.lines)
        frame = self.locals_bytes + 8 * self.max_depth
        self.lines.insert(0, f"{self.prefix}_slots equ {self.locals_bytes + 8}")
        self.lines.insert(1, f"{self.prefix}_frame equ {frame}")
        # SI and DI saved around a call or a run-time routine that takes them.
        self.frame_bytes = frame + 4 + self.argument_bytes + 2 * len(self.allocation.used())
        return self.lines

    def skip(self, name):
        """Code after br, return or unreachable, up to the end of its block."""
        if name in ("block", "loop", "if"):
            self.dead_nesting += 1
        elif name == "end" and self.dead_nesting:
            self.dead_nesting -= 1
        elif name in ("end", "else") and not self.dead_nesting:
            self.instruction(name, None)

    def peek(self):
        body = self.function.body
        return body[self.index][0] if self.index < len(body) else None

    def become_dead(self):
        self.dead = True
        self.dead_nesting = 0

    def enter_block(self, kind, results):
        self.normalize()
        frame = {"kind": kind, "label": self.new_label(), "height": len(self.stack),
                 "results": results, "snapshot": list(self.stack), "targeted": False}
        self.controls.append(frame)
        return frame

    def results_to_slots(self, frame):
        """Before a jump to frame's label: its results into their slots."""
        count = len(frame["results"]) if frame["kind"] != "loop" else 0
        if not count:
            return
        self.free_registers()
        first = len(self.stack) - count
        for k in range(count):
            entry = self.stack[first + k]
            destination = self.slot(frame["height"] + k)
            if entry.ty == "i64":
                self.store64(entry, destination)
            else:
                if entry.kind == "mem" and entry.base == destination and entry.size == 4:
                    continue
                self.load(entry, 32, "ax", "dx")
                self.emit(f"mov [{destination}], ax")
                self.emit(f"mov [{destination}+2], dx")

    def branch_target(self, depth):
        frame = self.controls[-1 - depth]
        frame["targeted"] = True
        if frame["kind"] == "function":
            return frame, ".return"
        if frame["kind"] == "loop":
            return frame, frame["label"] + "_start"
        return frame, frame["label"]

    def return_values(self):
        results = self.function.results
        if not results:
            return
        entry = self.pop()
        if entry.ty == "i32":
            self.load(entry, 32, "ax", "dx")
        else:
            for index, register in enumerate(("ax", "dx", "bx", "cx")):
                self.emit(f"mov {register}, {self.word(entry, index)}")

    def end_block(self):
        frame = self.controls.pop()
        kind = frame["kind"]
        reachable = not self.dead
        if kind == "function":
            if reachable:
                self.return_values()
            self.controls.append(frame)
            self.dead = False
            return
        if kind == "loop":
            if not reachable:
                self.stack = list(frame["snapshot"])
                self.push_results(frame)
            return
        if reachable:
            self.results_to_slots(frame)
        if kind == "if" and "else_label" in frame:
            self.label(frame["else_label"])
            reachable = True
        self.label(frame["label"])
        self.stack = list(frame["snapshot"])
        self.push_results(frame)
        self.dead = not (reachable or frame["targeted"])
        self.dead_nesting = 0

    def push_results(self, frame):
        for k, ty in enumerate(frame["results"]):
            position = frame["height"] + k
            self.push(mem(ty, self.slot(position), 4 if ty == "i32" else 8,
                          32 if ty == "i32" else 64))

    def instruction(self, name, immediate):
        if name == "nop":
            return
        if name in ("block", "loop"):
            frame = self.enter_block(name, immediate)
            if name == "loop":
                self.label(frame["label"] + "_start", loop=True)
            return
        if name == "if":
            condition = self.pop()
            frame = self.enter_block("if", immediate)
            frame["else_label"] = self.new_label()
            self.branch(condition, frame["else_label"], when=False)
            return
        if name == "else":
            frame = self.controls[-1]
            if not self.dead:
                self.results_to_slots(frame)
                self.emit(f"jmp {frame['label']}")
                frame["targeted"] = True
            self.label(frame.pop("else_label"))
            self.stack = list(frame["snapshot"])
            self.dead = False
            return
        if name == "end":
            self.end_block()
            return
        if name == "br":
            frame, target = self.branch_target(immediate)
            if frame["kind"] == "function":
                self.return_values()
            else:
                self.results_to_slots(frame)
            self.emit(f"jmp {target}")
            self.become_dead()
            return
        if name == "br_if":
            self.br_if(immediate)
            return
        if name == "br_table":
            self.br_table(*immediate)
            return
        if name == "return":
            self.return_values()
            self.emit("jmp .return")
            self.become_dead()
            return
        if name == "unreachable":
            self.emit("jmp trap_unreachable")
            self.become_dead()
            return
        if name == "drop":
            self.pop()  # a value in AX..DX simply frees them
            return
        if name == "select":
            self.select()
            return
        if name == "local.get":
            self.push(self.local_entry(immediate, self.index - 1))
            return
        if name in ("local.set", "local.tee"):
            self.set_local(immediate, tee=(name == "local.tee"))
            return
        if name == "global.get":
            self.push(self.program.global_entry(immediate))
            return
        if name == "global.set":
            self.set_global(immediate)
            return
        if name == "call":
            self.call(immediate)
            return
        if name == "i32.const":
            self.push(const("i32", immediate))
            return
        if name == "i64.const":
            self.push(const("i64", immediate))
            return
        ty, _, op = name.partition(".")
        if ty == "i32" and op.startswith("load"):
            self.load_memory(op, immediate)
            return
        if ty == "i32" and op.startswith("store"):
            self.store_memory(op, immediate)
            return
        if name == "i64.load":
            self.load_memory64(immediate)
            return
        if name in ("i64.store8", "i64.store16", "i64.store32"):
            self.i32_operation("wrap_i64")
            self.store_memory({"store32": "store"}.get(op, op), immediate)
            return
        if name in ("i64.load8_u", "i64.load16_u", "i64.load32_u"):
            self.load_memory({"load32_u": "load"}.get(op, op), immediate)
            self.i64_operation("extend_i32_u")
            return
        if name in ("i64.load8_s", "i64.load16_s", "i64.load32_s"):
            self.load_memory({"load32_s": "load"}.get(op, op), immediate)
            self.i64_from_i32_signed()
            return
        if name == "i64.store":
            self.store_memory64(immediate)
            return
        if name == "memory.size":
            self.memory_size()
            return
        if name == "memory.grow":
            self.memory_grow()
            return
        if ty == "i32":
            self.i32_operation(op)
            return
        if ty == "i64":
            self.i64_operation(op)
            return
        self.refuse(f"the instruction {name}")

    # --- locals, globals ------------------------------------------------------

    def write_to(self, entry, target, size, owner_bits):
        """Stores an i32 value into a frame location of which `size` bytes matter."""
        if entry.kind == "const":
            self.emit(f"mov word [{target}], {entry.value & 0xFFFF}", keeps_dx=True)
            if size > 2:
                self.emit(f"mov word [{target}+2], {entry.value >> 16}", keeps_dx=True)
            return
        if size <= 2 and entry.kind == "op" and entry.op == "and" and \
                entry.b.kind == "const" and entry.b.value & 0xFFFF == 0xFFFF:
            entry = entry.a  # the mask keeps every bit of the word stored
        if entry.kind == "mem" and entry.register and (size <= 2 and owner_bits > 8 or
                                                       size > 2 and entry.bits <= 16):
            # A local's SI or DI goes to the frame as it is.
            self.emit(f"mov [{target}], {entry.base}", keeps_dx=True)
            if size > 2:
                self.emit(f"mov word [{target}+2], 0", keeps_dx=True)
        elif size <= 2 and owner_bits <= 8:
            self.load(entry, 8, "ax", "dx")
            self.emit(f"mov [{target}], al", keeps_dx=True)
        elif size <= 2:
            self.load(entry, 16, "ax", "dx")
            self.emit(f"mov [{target}], ax", keeps_dx=True)
        elif entry.bits <= 16:
            # The high word is zero: stored as a constant, DX kept.
            self.load(entry, 16, "ax", "dx")
            self.emit(f"mov [{target}], ax", keeps_dx=True)
            self.emit(f"mov word [{target}+2], 0", keeps_dx=True)
        else:
            self.load(entry, 32, "ax", "dx")
            self.emit(f"mov [{target}], ax", keeps_dx=True)
            self.emit(f"mov [{target}+2], dx")

    def in_place_candidate(self, entry, index):
        """The old value's bytes hold as many of the new one's as it needs."""
        return entry.kind == "op" and entry.a.kind == "mem" and entry.a.owner == index \
            and entry.b.kind == "const" and self.local_types[index] == "i32" \
            and entry.a.size >= self.local_entry(index, self.index - 1).size \
            and entry.a.base == self.local_entry(index, self.index - 1).base

    def in_place(self, entry, index):
        """local.set L of (L op constant): one instruction on the frame word."""
        target = self.local_entry(index, self.index - 1)
        if target.register:
            self.before_writing_register(target.base)
            self.emit(f"{LOW_OP[entry.op]} {target.base}, {entry.b.value & 0xFFFF}",
                      keeps_dx=True)
        elif target.size <= 2 and self.ranges.byte_local(index):
            self.emit(f"{LOW_OP[entry.op]} byte [{target.base}], {entry.b.value & 0xFF}",
                      keeps_dx=True)
        elif target.size <= 2:
            self.emit(f"{LOW_OP[entry.op]} word [{target.base}], {entry.b.value & 0xFFFF}",
                      keeps_dx=True)
        else:
            self.emit(f"{LOW_OP[entry.op]} word [{target.base}], {entry.b.value & 0xFFFF}",
                      keeps_dx=True)
            high = entry.b.value >> 16
            if entry.op in ("add", "sub") or high or entry.op == "and":
                self.emit(f"{HIGH_OP[entry.op]} word [{target.base}+2], {high}", keeps_dx=True)

    def set_local(self, index, tee):
        # The value stays on the stack while others that read the local are
        # kept: it may be one of them, or wait in AX..DX.
        top = self.stack[-1]
        if self.in_place_candidate(top, index):
            # Only the value itself reads the local: one instruction on it.
            self.stack.pop()
            self.before_writing(index)
            self.in_place(top, index)
            if tee:
                self.push(self.local_entry(index, self.index - 1))
            return
        self.before_writing(index)
        entry = self.pop()
        ty = self.local_types[index]
        target = self.local_entry(index, self.index - 1)
        if ty == "i64":
            self.store64(entry, target.base)
        else:
            if entry.has_reg():
                self.free_registers()
            if target.register:
                self.before_writing_register(target.base)
                if target.base in registers_in(entry):
                    # The value reads the register it goes to: made in AX first.
                    self.load(entry, 16, "ax", None)
                    self.emit(f"mov {target.base}, ax")
                else:
                    self.load(entry, 16, target.base, None)
            else:
                self.write_to(entry, target.base, target.size,
                              8 if self.ranges.byte_local(index) else 16)
        if tee:
            self.push(target)

    def set_global(self, index):
        owner = ("global", index)
        self.before_writing(owner)
        entry = self.pop()
        target = self.program.global_entry(index)
        self.free_registers()
        if target.ty == "i64":
            self.store64(entry, target.base)
            return
        self.write_to(entry, target.base, 4, 32)

    # --- calls --------------------------------------------------------------

    def call(self, index):
        callee = self.module.functions[index]
        count = len(callee.params)
        first = len(self.stack) - count
        if callee.imported:
            # The expansion takes its operands as they are.
            for position in range(first):
                if self.stack[position].has_reg():
                    self.spill(position)
            arguments = self.stack[first:]
            del self.stack[first:]
            self.program.inline_import(self, callee, arguments)
            return
        # Everything in registers goes to its slot, but for a first argument,
        # which is pushed before anything else is loaded.
        for position, entry in enumerate(self.stack):
            if entry.has_reg() and position != first:
                self.spill(position)
        arguments = self.stack[first:]
        del self.stack[first:]
        self.calls.add(index)
        self.save_local_registers()  # a call may change SI and DI
        for k, argument in enumerate(arguments):
            self.push_argument(argument, first + k)
        self.emit(f"call {self.program.symbol(index)}")
        self.restore_local_registers()
        self.es_holds = None
        if callee.results:
            if callee.results[0] == "i32":
                self.push(reg(32))
            else:
                slot = self.slot(len(self.stack))
                for k, register in enumerate(("ax", "dx", "bx", "cx")):
                    self.emit(f"mov [{slot}+{2 * k}], {register}")
                self.push(mem("i64", slot, 8, 64))

    def push_argument(self, entry, position):
        words = 2 if entry.ty == "i32" else 4
        if entry.kind in ("op", "cmp", "reg"):
            self.load(entry, 32, "ax", "dx")
            self.emit("push dx")
            self.emit("push ax")
            return
        for index in reversed(range(words)):
            operand = self.word(entry, index)
            if operand.startswith("word"):
                self.emit(f"push {operand}")
            else:
                self.emit(f"mov ax, {operand}")
                self.emit("push ax")

    # --- memory -------------------------------------------------------------

    def address(self, entry, offset):
        """A memory operand for the module's address entry + offset (only the
        low 16 bits count: the memory is one 64 KiB segment)."""
        offset = ((offset + 0x8000) & 0xFFFF) - 0x8000  # a displacement, signed as the 8086 adds it
        if entry.kind == "const":
            return f"[{(entry.value + offset) & 0xFFFF}]"
        if entry.kind == "mem" and entry.register:
            return f"[{entry.base}+{offset}]" if offset else f"[{entry.base}]"
        if entry.kind == "reg":
            self.load(entry, 16, "ax", None)
            self.emit("mov bx, ax", keeps_dx=True)
        else:
            self.load(entry, 16, "bx", "cx")
        return f"[bx+{offset}]" if offset else "[bx]"

    def load_memory(self, op, offset):
        address = self.pop()
        if address.has_reg():
            operand = self.address(address, offset)
        else:
            self.free_registers()
            operand = self.address(address, offset)
        if op == "load8_u":
            self.emit(f"mov al, {operand}", keeps_dx=True)
            self.push(reg(8, 8))
        elif op == "load8_s":
            self.emit(f"mov al, {operand}")
            self.emit("cbw")
            self.emit("cwd")
            self.push(reg(32, signed16=True))
        elif op == "load16_u":
            self.emit(f"mov ax, {operand}", keeps_dx=True)
            self.push(reg(16, 16))
        elif op == "load16_s":
            self.emit(f"mov ax, {operand}")
            self.emit("cwd")
            self.push(reg(32, signed16=True))
        elif op == "load":
            self.emit(f"mov ax, {operand}")
            high = operand[:-1] + "+2]"
            self.emit(f"mov dx, {high}")
            self.push(reg(32))
        else:
            self.refuse(f"the instruction i32.{op}")

    def store_memory(self, op, offset):
        value = self.pop()
        address = self.pop()
        self.free_registers()
        if value.has_reg() or value.kind == "cmp":
            width = {"store8": 8, "store16": 16, "store": 32}[op]
            value = self.to_registers(value, width)
        if address.kind == "const":
            operand = self.address(address, offset)
        elif value.kind == "reg":
            operand = self.address_keeping_ax(address, offset)
        else:
            operand = self.address(address, offset)
        if op == "store8":
            if value.kind == "reg":
                self.emit(f"mov byte {operand}, al")
            elif value.kind == "const":
                self.emit(f"mov byte {operand}, {value.value & 0xFF}")
            else:
                self.load(value, 8, "ax", "dx")
                self.emit(f"mov byte {operand}, al")
        elif op in ("store16", "store"):
            width = 16 if op == "store16" else 32
            if value.kind == "const":
                self.emit(f"mov word {operand}, {value.value & 0xFFFF}")
                if width == 32:
                    self.emit(f"mov word {operand[:-1]}+2], {value.value >> 16}")
            else:
                if value.kind != "reg":
                    self.load(value, width, "ax", "dx")
                self.emit(f"mov word {operand}, ax")
                if width == 32:
                    self.emit(f"mov word {operand[:-1]}+2], dx")
        else:
            self.refuse(f"the instruction i32.{op}")

    def address_keeping_ax(self, address, offset):
        """As address(), with DX:AX holding a value to store."""
        offset = ((offset + 0x8000) & 0xFFFF) - 0x8000  # a displacement, signed as the 8086 adds it
        if address.kind == "const":
            return self.address(address, offset)
        if address.has_reg():
            self.refuse("an address and a value both in registers")
        self.load(address, 16, "bx", "cx")
        return f"[bx+{offset}]" if offset else "[bx]"

    def load_memory64(self, offset):
        address = self.pop()
        self.free_registers()
        operand = self.address(address, offset)
        slot = self.slot(len(self.stack))
        inner = operand[1:-1]
        for index in range(4):
            self.emit(f"mov ax, [{inner}+{2 * index}]")
            self.emit(f"mov [{slot}+{2 * index}], ax")
        self.push(mem("i64", slot, 8, 64))

    def store_memory64(self, offset):
        value = self.pop()
        address = self.pop()
        self.free_registers()
        operand = self.address(address, offset)
        inner = operand[1:-1]
        for index in range(4):
            source = self.word(value, index)
            if source.startswith("word"):
                self.emit(f"mov ax, {source}")
                self.emit(f"mov [{inner}+{2 * index}], ax")
            else:
                self.emit(f"mov word [{inner}+{2 * index}], {source}")

    # --- select, br_if, br_table -----------------------------------------------

    def select(self):
        condition = self.pop()
        second = self.pop()
        first = self.pop()
        position = len(self.stack)
        # Whatever waits in registers goes to its own slot above the result's.
        self.free_registers()
        for offset, entry in ((2, condition), (1, second)):
            if entry.has_reg():
                # Constants below it hold the places: nothing to spill there.
                self.stack[position:] = [const("i32", 0)] * offset + [entry]
                self.spill(position + offset)
                entry = self.stack[position + offset]
                del self.stack[position:]
                if offset == 2:
                    condition = entry
                else:
                    second = entry
        if first.ty == "i64":
            self.select64(first, second, condition)
            return
        slot = self.slot(position)
        self.write_to(first, slot, 4, 32)
        keep = self.new_label()
        self.branch(condition, keep, when=True)
        self.write_to(second, slot, 4, 32)
        self.label(keep)
        self.push(mem("i32", slot, 4, max(first.bits, second.bits)))

    def br_if(self, depth):
        condition = self.pop()
        frame, target = self.branch_target(depth)
        count = len(frame["results"]) if frame["kind"] not in ("loop",) else 0
        if count:
            # Past a jump that stores the values where the target takes them.
            skip = self.new_label()
            self.free_registers()
            self.branch(condition, skip, when=False)
            self.jump_with_results(frame, target)
            self.label(skip)
            return
        if not condition.has_reg():
            self.free_registers()
        self.branch(condition, target, when=True)

    def jump_with_results(self, frame, target):
        """A jump to frame's label with its results where it takes them; the
        operand stack stays as it was, for the code that follows."""
        stack = list(self.stack)
        if frame["kind"] == "function":
            self.return_values()
        else:
            self.results_to_slots(frame)
        self.emit(f"jmp {target}")
        self.stack = stack

    def br_table(self, targets, default):
        index = self.pop()
        frames = [self.branch_target(depth) for depth in targets + [default]]
        carried = any(frame["kind"] != "loop" and frame["results"] for frame, _ in frames)
        if carried:
            # The values into their own slots, where each case finds them.
            self.normalize()
        table = self.new_label()
        cases = [target for _, target in frames]
        if carried:
            cases = [self.new_label() for _ in frames]
        fallback = cases[-1]
        self.load(index, 32, "ax", "dx")
        self.emit("or dx, dx")
        self.emit(f"jnz {fallback}")
        self.emit(f"cmp ax, {len(targets)}")
        self.emit(f"jae {fallback}")
        self.emit("mov bx, ax")
        self.emit("shl bx, 1")
        if not carried:
            wanted = {self.loop_es[case] for case in cases[:-1] if case in self.loop_es}
            if len(wanted - {None}) > 1:
                self.refuse("br_table to loops that expect different segments in ES")
            for case in cases[:-1]:
                self.jump_to(case)
        self.emit(f"jmp [cs:{table}+bx]")
        self.lines.append(f"{table}:")
        for case in cases[:-1]:
            self.lines.append(f"        dw {self.prefix}{case}")
        if carried:
            entry_es = self.es_holds
            for case, (frame, target) in zip(cases, frames):
                self.lines.append(f"{case}:")
                self.es_holds = entry_es
                self.jump_with_results(frame, target)
        self.become_dead()

    # --- i32 arithmetic -------------------------------------------------------

    def i32_operation(self, op):
        if op == "eqz":
            value = self.pop()
            if value.kind == "cmp":
                value.op = COMPARE_INVERSE[value.op]
                self.push(value)
            else:
                self.push(Entry("cmp", "i32", 1, op="eq", a=value, b=const("i32", 0)))
            return
        if op in COMPARE_INVERSE:
            b = self.pop()
            a = self.pop()
            self.push(Entry("cmp", "i32", 1, op=op, a=a, b=b))
            return
        if op == "wrap_i64":
            value = self.pop()
            if value.kind == "const":
                self.push(const("i32", value.value))
            else:
                self.push(mem("i32", value.base, min(value.size, 4), min(value.bits, 32),
                              value.owner))
            return
        if op in ("extend8_s", "extend16_s"):
            value = self.to_registers(self.pop(), 16)
            if op == "extend8_s":
                self.emit("cbw")
            self.emit("cwd")
            self.push(reg(32, signed16=True))
            return
        if op in ("clz", "ctz", "popcnt"):
            self.i32_count(op)
            return
        if op in ("rotl", "rotr"):
            self.i32_rotate(op)
            return
        b = self.pop()
        a = self.pop()
        constant = b.value if b.kind == "const" else None
        bits = result_bits(op, a.bits, b.bits, constant & 31 if constant is not None else None,
                           minuend=a.value if a.kind == "const" else None)
        if op in LAZY_OPS:
            if b.kind not in ("const", "mem") and a.kind in ("const", "mem") and \
                    op in ("add", "and", "or", "xor"):
                a, b = b, a
            if op == "and" and b.kind == "const":
                bits = min(a.bits, bit_length(b.value))
            if a.kind in ("const", "mem", "op", "reg") and b.kind in ("const", "mem"):
                self.push(Entry("op", "i32", bits, op=op, a=a, b=b))
                return
            self.free_registers()
            width = 8 if bits <= 8 and op != "sub" else (16 if bits <= 16 and op != "sub" else 32)
            if width == 8 and self.in_register(a, b):
                width = 16
            operand = self.operand_pair(a, b, width)
            if width == 8:
                self.emit(f"{LOW_OP[op]} al, {self.operand_word(operand, 0, 8)}")
            else:
                self.emit(f"{LOW_OP[op]} ax, {self.operand_word(operand, 0, width)}")
                if width == 32:
                    self.emit(f"{HIGH_OP[op]} dx, {self.operand_word(operand, 1, width)}")
            self.push(reg(bits, width))
            return
        if op in ("shl", "shr_u", "shr_s"):
            self.shift(op, a, b, bits)
            return
        if op == "mul":
            self.multiply(a, b, bits)
            return
        if op in ("div_u", "rem_u", "div_s", "rem_s"):
            self.divide(op, a, b, bits)
            return
        self.refuse(f"the instruction i32.{op}")

    def shift(self, op, a, b, bits):
        self.free_registers()
        if op == "shr_s" and a.bits < 32:
            op = "shr_u"  # a value known not to be negative
        if b.kind != "const":
            self.variable_shift(op, a, b, bits)
            return
        count = b.value & 31
        if op == "shl" and count >= 16:
            self.load(a, 16, "ax", None)
            self.emit("mov dx, ax")
            self.emit("xor ax, ax")
            self.bit_shifts("shl", count - 16, 16, "dx")
            self.push(reg(bits))
            return
        if op == "shr_s" and a.bits < 32:
            op = "shr_u"  # a value known not to be negative
        if op in ("shr_u", "shr_s") and count >= 16:
            self.load(a, 32, "ax", "dx")
            self.emit("mov ax, dx")
            if op == "shr_u":
                self.emit("xor dx, dx")
                self.bit_shifts("shr", count - 16, 16)
                self.push(reg(bits, 16))
            else:
                self.emit("cwd")
                self.bit_shifts("sar", count - 16, 16)  # DX keeps the sign
                self.push(reg(bits, signed16=True))
            return
        if op == "shr_s" and a.bits < 32:
            op = "shr_u"  # a value known not to be negative
        width = 16 if a.bits + (count if op == "shl" else 0) <= 16 else 32
        self.load(a, width, "ax", "dx")
        self.bit_shifts({"shl": "shl", "shr_u": "shr", "shr_s": "sar"}[op], count & 15, width)
        self.push(reg(bits, width))

    def settled(self, *entries):
        """The entries (just popped, in stack order) with each that holds a
        comparison not yet made made into a slot of its own: making one
        takes AX..DX, which must not happen while another operand waits in
        them."""
        if not any(has_comparison(entry) for entry in entries):
            return entries
        # Slots past any this function has used so far: the operands of the
        # instructions around this one, popped but still to be read, keep
        # theirs below.
        depth = len(self.stack)
        first = max(depth, self.max_depth)
        self.stack += [const("i32", 0)] * (first - depth) + list(entries)
        for position in range(first, len(self.stack)):
            if has_comparison(self.stack[position]):
                self.spill(position)
        settled = tuple(self.stack[first:])
        del self.stack[depth:]
        return settled

    def value_and_word(self, a, b, register):
        """An i32 value into DX:AX and the low word of b into register (BX or
        CX), the one already in DX:AX taken first, before it is overwritten."""
        a, b = self.settled(a, b)
        if b.has_reg():
            self.load(b, 16, register, None)
            self.load(a, 32, "ax", "dx")
        else:
            self.load(a, 32, "ax", "dx")
            self.load(b, 16, register, None)

    def value_and_count(self, a, b):
        """An i32 value into DX:AX and a shift or rotation count (mod 32) into CX."""
        self.value_and_word(a, b, "cx")
        self.emit("and cx, 31")

    def variable_shift(self, op, a, b, bits):
        """A count in CL: one instruction on AX for a 16-bit value shifted
        right, else a loop of single-bit shifts of DX:AX."""
        self.value_and_count(a, b)
        if op == "shr_u" and a.bits <= 16:
            # Counts of 16 and more give 0 (the 8086 shifts by CL, a 386 by CL & 31).
            short = self.new_label()
            self.emit("cmp cl, 16")
            self.emit(f"jb {short}")
            self.emit("xor ax, ax")
            self.lines.append(f"{short}:")
            self.emit("shr ax, cl")
            self.push(reg(bits))
            return
        done, step = self.new_label(), self.new_label()
        self.emit(f"jcxz {done}")
        self.lines.append(f"{step}:")
        if op == "shl":
            self.emit("shl ax, 1")
            self.emit("rcl dx, 1")
        else:
            self.emit(f"{'shr' if op == 'shr_u' else 'sar'} dx, 1")
            self.emit("rcr ax, 1")
        self.emit(f"loop {step}")
        self.lines.append(f"{done}:")
        self.push(reg(bits))

    def bit_shifts(self, kind, count, width, register="ax"):
        """A shift by a constant count below 16 of a 16-bit register (AX or
        DX) or of DX:AX: a byte moved for 8 of it, CL for the longer rest
        (a 32-bit shift then takes BX for the bits that cross)."""
        high, low = register[0] + "h", register[0] + "l"
        if count >= 8 and kind == "shl" and width == 32:
            self.emit("mov dh, dl")
            self.emit("mov dl, ah")
            self.emit("mov ah, al")
            self.emit("xor al, al")
            count -= 8
        elif count >= 8 and kind == "shr" and width == 32:
            self.emit("mov al, ah")
            self.emit("mov ah, dl")
            self.emit("mov dl, dh")
            self.emit("xor dh, dh")
            count -= 8
        elif count >= 8 and width == 16 and kind in ("shl", "shr"):
            if kind == "shl":
                self.emit(f"mov {high}, {low}")
                self.emit(f"xor {low}, {low}")
            else:
                self.emit(f"mov {low}, {high}")
                self.emit(f"xor {high}, {high}")
            count -= 8
        if width == 16 and count >= 3:
            self.emit(f"mov cl, {count}")
            self.emit(f"{kind} {register}, cl")
            return
        if width == 32 and count >= 4:
            self.emit(f"mov cl, {count}")
            if kind == "shl":
                self.emit("mov bx, ax")
                self.emit("shl dx, cl")
                self.emit("shl ax, cl")
                self.emit(f"mov cl, {16 - count}")
                self.emit("shr bx, cl")
                self.emit("or dx, bx")
            else:
                self.emit("mov bx, dx")
                self.emit("shr ax, cl")
                self.emit(f"{kind} dx, cl")
                self.emit(f"mov cl, {16 - count}")
                self.emit("shl bx, cl")
                self.emit("or ax, bx")
            return
        for _ in range(count):
            if width == 16:
                self.emit(f"{kind} {register}, 1")
            elif kind == "shl":
                self.emit("shl ax, 1")
                self.emit("rcl dx, 1")
            else:
                self.emit(f"{kind} dx, 1")
                self.emit("rcr ax, 1")

    def multiply(self, a, b, bits):
        self.free_registers()
        if b.kind not in ("const", "mem") and a.kind in ("const", "mem"):
            a, b = b, a
        if a.kind == "const":
            a, b = b, a
        if a.bits <= 8 and b.bits <= 8 and b.kind in ("const", "mem") and \
                not self.in_register(a, b):
            self.load(a, 8, "ax", "dx")
            if b.kind == "mem":
                self.emit(f"mul byte [{b.base}]")
            else:
                self.load(b, 8, "bx", "cx")
                self.emit("mul bl")
            self.push(reg(bits, 16))
            return
        if a.bits <= 16 and b.bits <= 16:
            if b.kind == "mem" and not a.has_reg() or b.kind == "mem" and a.kind == "reg":
                self.load(a, 16, "ax", None)
                self.emit(f"mul {self.sized(b, 'word')}")
            else:
                operand = self.operand_pair(a, b, 16)
                if operand.kind == "mem":
                    self.emit(f"mul {self.sized(operand, 'word')}")
                else:
                    if operand.kind == "const":
                        self.emit(f"mov bx, {operand.value & 0xFFFF}")
                    self.emit("mul bx")
            self.push(reg(bits))
            return
        operand = self.operand_pair(a, b, 32)
        if operand.kind != "pair":
            self.emit(f"mov bx, {self.operand_word(operand, 0, 32)}")
            self.emit(f"mov cx, {self.operand_word(operand, 1, 32)}")
        self.emit("call runtime_multiply32")
        self.push(reg(bits))

    def divide(self, op, a, b, bits):
        self.free_registers()
        if self.narrow_divide(op, a, b, bits) or self.divide_by_word(op, a, b, bits):
            return
        operand = self.operand_pair(a, b, 32)
        if operand.kind != "pair":
            self.emit(f"mov bx, {self.operand_word(operand, 0, 32)}")
            self.emit(f"mov cx, {self.operand_word(operand, 1, 32)}")
        routine = {"div_u": "runtime_divide_unsigned", "rem_u": "runtime_remainder_unsigned",
                   "div_s": "runtime_divide_signed", "rem_s": "runtime_remainder_signed"}[op]
        self.emit(f"call {routine}")
        self.push(reg(bits))

    def narrow_divide(self, op, a, b, bits):
        """By a constant, of a dividend that fits 16 bits (signed or not):
        one DIV or IDIV of DX:AX, which cannot overflow or trap."""
        if b.kind != "const":
            return False
        signed = op.endswith("_s")
        if signed and not (1 <= b.value <= 0x7FFF and (a.bits <= 15 or a.signed16)):
            return False
        if not signed and not (1 <= b.value <= 0xFFFF and a.bits <= 16):
            return False
        self.load(a, 16, "ax", None)
        self.emit(f"mov bx, {b.value}")
        self.emit("cwd" if signed else "xor dx, dx")
        self.emit("idiv bx" if signed else "div bx")
        if op.startswith("rem"):
            self.emit("mov ax, dx")
        self.push(reg(bits, 16, signed16=signed))
        return True

    def divide_by_word(self, op, a, b, bits):
        """Unsigned, a 32-bit dividend by a divisor that fits 16 bits: two
        DIVs in line, the high word's remainder the low one's high word, so
        that neither quotient passes 16 bits. A divisor not known to be
        non-zero is tested first, as the run-time's routine would."""
        if op not in ("div_u", "rem_u") or b.bits > 16 or \
                b.kind == "const" and not 1 <= b.value <= 0xFFFF:
            return False
        if b.kind == "const":
            self.load(a, 32, "ax", "dx")
            self.emit(f"mov bx, {b.value}")
        else:
            self.value_and_word(a, b, "bx")
            self.emit("test bx, bx")
            self.emit("jz trap_divide_by_zero")
        self.emit("mov cx, ax")
        self.emit("mov ax, dx")
        self.emit("xor dx, dx")
        self.emit("div bx")
        self.emit("xchg ax, cx")
        self.emit("div bx")
        if op == "div_u":
            self.emit("mov dx, cx")
            self.push(reg(bits))
        else:
            self.emit("mov ax, dx")
            self.push(reg(bits, 16))
        return True

    # --- i64 arithmetic -------------------------------------------------------

    def i64_operation(self, op):
        if op == "extend_i32_u":
            value = self.pop()
            self.push(self.i32_as_i64(value, len(self.stack)))
            return
        if op == "eqz" or op in COMPARE_INVERSE:
            self.i64_compare(op)
            return
        if op in ("clz", "ctz", "popcnt"):
            self.i64_count(op)
            return
        if op == "extend_i32_s":
            self.i64_from_i32_signed()
            return
        if op in ("extend8_s", "extend16_s", "extend32_s"):
            self.i64_extend(op)
            return
        if op in ("div_u", "rem_u", "div_s", "rem_s"):
            self.i64_divide(op)
            return
        if op in ("shl", "shr_s", "rotl", "rotr") or op == "shr_u" and self.stack[-1].kind != "const":
            self.i64_shift(op)
            return
        b = self.pop()
        a = self.pop()
        position = len(self.stack)
        self.free_registers()
        slot = self.slot(position)
        if op == "mul":
            body = self.function.body
            if a.bits <= 32 and b.bits <= 32 and \
                    body[self.index:self.index + 2] == [("i64.const", 32), ("i64.shr_u", None)]:
                self.index += 2  # the shift is made here
                self.multiply_high(a, b, slot)
                return
            self.multiply64(a, b, position, slot)
            return
        if op in ("and", "or", "xor", "add", "sub"):
            high = {"add": "adc", "sub": "sbb"}.get(op, op)
            for index in range(4):
                self.emit(f"mov ax, {self.word(a, index)}")
                self.emit(f"{op if index == 0 else high} ax, {self.word(b, index)}")
                self.emit(f"mov [{slot}+{2 * index}], ax")
            bits = 64
            if op == "and":
                bits = min(a.bits, b.bits)
            self.push(mem("i64", slot, 8, bits))
            return
        if op == "shr_u" and b.kind == "const":
            count = b.value & 63
            words = [self.word(a, index) for index in range(4)]
            whole, rest = divmod(count, 16)
            words = words[whole:] + ["0"] * whole
            registers = ["ax", "dx", "bx", "cx"]
            used = 4 - whole
            for index in range(used):
                self.emit(f"mov {registers[index]}, {words[index]}")
            for _ in range(rest):
                self.emit(f"shr {registers[used - 1]}, 1")
                for index in reversed(range(used - 1)):
                    self.emit(f"rcr {registers[index]}, 1")
            for index in range(4):
                source = registers[index] if index < used else "0"
                if index < used:
                    self.emit(f"mov [{slot}+{2 * index}], {source}")
                else:
                    self.emit(f"mov word [{slot}+{2 * index}], 0")
            bits = max(a.bits - count, 0)
            self.push(mem("i64", slot, 8, bits))
            return
        self.refuse(f"the instruction i64.{op}" + (" by a variable count" if op.startswith("sh")
                                                     else ""))

    def multiply64(self, a, b, position, slot):
        if a.bits <= 32 and b.bits <= 32:
            # Both high halves zero: four 16-bit products.
            self.save_local_registers()
            self.i64_half(a, "si")
            self.i64_half(b, "di")
            self.emit(f"lea bx, [{slot}]")
            self.emit("call runtime_multiply32x32")
            self.restore_local_registers()
            self.push(mem("i64", slot, 8, a.bits + b.bits))
            return
        first = self.i64_in_memory(a, position)
        second = self.i64_in_memory(b, position + 1)
        self.save_local_registers()
        self.emit(f"lea si, [{first}]")
        self.emit(f"lea di, [{second}]")
        self.emit(f"lea bx, [{slot}]")
        self.emit("call runtime_multiply64")
        self.restore_local_registers()
        self.push(mem("i64", slot, 8, 64))

    def kept_registers(self):
        """SI and DI where they hold a live range here, or a value the
        operand stack still reads."""
        held = set(self.allocation.live_at(self.index - 1))
        for entry in self.stack:
            held |= registers_in(entry)
        return sorted(held)

    def multiply_high(self, a, b, slot):
        """(a × b) >> 32 of two values below 2**32, in line: the four 16-bit
        products, of a0 × b0 only the carry it leaves."""
        def word(entry, index):
            if entry.kind == "const":
                value = (entry.value >> (16 * index)) & 0xFFFF
                return f"word [{self.program.constant16(value)}]"
            if 2 * index >= entry.size:
                return f"word [{self.program.constant16(0)}]"
            return f"word [{entry.base}+{2 * index}]"
        self.emit(f"mov ax, {word(a, 0)}")
        self.emit(f"mul {word(b, 0)}")
        self.emit("mov bx, dx")  # bits 16 to 31
        self.emit(f"mov ax, {word(a, 1)}")
        self.emit(f"mul {word(b, 0)}")
        self.emit("add bx, ax")
        self.emit("adc dx, 0")
        self.emit("mov cx, dx")  # bits 32 to 47
        self.emit(f"mov ax, {word(a, 0)}")
        self.emit(f"mul {word(b, 1)}")
        self.emit("add bx, ax")
        self.emit("adc cx, dx")
        self.emit("mov bx, 0")
        self.emit("adc bx, 0")  # the carry into bits 48 to 63
        self.emit(f"mov ax, {word(a, 1)}")
        self.emit(f"mul {word(b, 1)}")
        self.emit("add ax, cx")
        self.emit("adc dx, bx")
        self.emit(f"mov [{slot}], ax")
        self.emit(f"mov [{slot}+2], dx")
        self.push(mem("i64", slot, 4, max(a.bits + b.bits - 32, 0)))

    def save_local_registers(self):
        """Before a call, an expansion or a run-time routine that takes SI and DI."""
        for register in self.kept_registers():
            self.emit(f"push {register}")

    def restore_local_registers(self):
        for register in reversed(self.kept_registers()):
            self.emit(f"pop {register}")

    def before_writing_register(self, register):
        """Before a range's register changes: values of the operand stack that
        still read it (another range's, which has ended) are kept."""
        for position, entry in enumerate(self.stack):
            if register in registers_in(entry):
                self.spill(position)

    def i64_half(self, entry, register):
        if entry.kind == "const":
            self.emit(f"mov {register}, {self.program.constant64(entry.value)}")
            return
        self.emit(f"lea {register}, [{entry.base}]")
