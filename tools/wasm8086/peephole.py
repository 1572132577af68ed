"""The peephole: one function's emitted lines improved a few at a time, as
instruction objects (a label, or a mnemonic and its operands).

In:  the function's nasm lines, frame and epilogue included (emit.py).
Out: the same program in fewer or shorter instructions, as lines again.

The steps: a jump to a label whose first instruction is a jump goes
straight on, and code no jump reaches after an unconditional jump goes; a
jump to the next line goes, and a conditional jump over a jump is the
inverse jump; a register loaded with a constant it is known to hold
(since the last label) is not loaded again; ADD of 1 or -1 is INC or DEC
where no carry it would set is read; a register copied from BX, SI or DI
and stepped by a constant is one LEA where no flag the step sets is read;
a test of a whole register for zero right after the arithmetic that wrote
it goes where only the zero flag is read; a register cleared is XOR with
itself (shorter and faster) where no flag is read before the next sets them.
"""

import re

INVERSE_JUMP = {"je": "jne", "jne": "je", "jz": "jnz", "jnz": "jz", "jl": "jge", "jge": "jl",
                "jg": "jle", "jle": "jg", "jb": "jae", "jae": "jb", "ja": "jbe", "jbe": "ja"}
BYTE_PARENT = {"al": "ax", "ah": "ax", "bl": "bx", "bh": "bx", "cl": "cx", "ch": "cx",
               "dl": "dx", "dh": "dx"}
REGISTERS = {"ax", "bx", "cx", "dx", "si", "di"}
# Instructions that write nothing but their first operand (when it is a register).
WRITE_FIRST = {"mov", "add", "sub", "adc", "sbb", "and", "or", "xor", "shl", "shr", "sar",
               "rol", "ror", "rcl", "rcr", "inc", "dec", "neg", "not", "lea", "pop"}
READ_ONLY = {"cmp", "test", "push", "out", "jmp", "jcxz", "loop"} | set(INVERSE_JUMP)
FLAG_NEUTRAL = {"mov", "lea", "push", "pop", "xchg", "out", "in", "cbw", "cwd"}
# Instructions that set the carry afresh (a reader after them reads theirs).
CARRY_WRITERS = {"add", "sub", "cmp", "and", "or", "xor", "test", "neg", "shl", "shr", "sar",
                 "mul", "div", "idiv"}
# Instructions that set every status flag afresh.
FLAG_WRITERS = {"add", "sub", "cmp", "and", "or", "xor", "test", "neg"}
# After these no code reads a status flag as it was: MUL and DIV leave them
# set or undefined, and no routine called nor BIOS or DOS call reads its
# caller's.
FLAG_ENDS = {"mul", "imul", "div", "idiv", "call", "int"}
ALL_FLAG_WRITERS = FLAG_WRITERS | FLAG_ENDS
ALL_BUT_CARRY = ALL_FLAG_WRITERS | {"inc", "dec"}  # for what INC and DEC set
# Those that set the zero flag by their first operand (a register) alone.
ZERO_BY_RESULT = {"add", "sub", "adc", "sbb", "and", "or", "xor", "inc", "dec", "neg"}
NUMBER = re.compile(r"\d+")


class Line:
    """A label (label set) or an instruction or data line (mnemonic and
    operands, each operand's text as nasm takes it)."""
    __slots__ = ("label", "mnemonic", "operands")

    def __init__(self, label=None, mnemonic=None, operands=()):
        self.label = label
        self.mnemonic = mnemonic
        self.operands = list(operands)

    @staticmethod
    def parse(text):
        text = text.strip()
        if text.endswith(":") and not text.startswith(("dw ", "db ")):
            return Line(label=text[:-1])
        mnemonic, _, rest = text.partition(" ")
        operands = [part.strip() for part in rest.split(",")] if rest.strip() else []
        return Line(mnemonic=mnemonic, operands=operands)

    def is_jump(self):
        """A jump to a label of this function."""
        return (self.mnemonic == "jmp" or self.mnemonic in INVERSE_JUMP) and \
            len(self.operands) == 1 and self.operands[0].startswith(".")

    def first_register(self):
        """The word register the first operand names or is a half of."""
        first = self.operands[0] if self.operands else None
        return BYTE_PARENT.get(first, first) if first in REGISTERS or first in BYTE_PARENT \
            else None

    def __str__(self):
        if self.label is not None:
            return f"{self.label}:"
        return f"{self.mnemonic} {', '.join(self.operands)}" if self.operands else self.mnemonic


def improve(texts):
    """The function's lines after the peephole."""
    lines = [Line.parse(text) for text in texts if text.strip()]
    lines = fold_jumps(thread_jumps(lines))
    for step in (known_constants, short_steps, address_steps, zero_tests_reused, zeros_by_xor):
        lines = step(lines)
    return [str(line) for line in lines]


def thread_jumps(lines):
    """A jump to a label whose first instruction is a jump goes straight on;
    code after an unconditional jump that no jump reaches goes."""
    alias = {}
    for line, following in zip(lines, lines[1:]):
        if line.label is not None and following.is_jump() and following.mnemonic == "jmp":
            alias[line.label] = following.operands[0]

    def final(label):
        seen = set()
        while label in alias and label not in seen:
            seen.add(label)
            label = alias[label]
        return label

    for line in lines:
        if line.is_jump():
            line.operands = [final(line.operands[0])]
    referenced = {line.operands[-1] for line in lines
                  if line.operands and line.operands[-1].startswith(".")}
    referenced |= {operand for line in lines if line.mnemonic == "dw" for operand in line.operands}
    kept, dead = [], False
    for line in lines:
        if line.label is not None:
            # The selection's block and compare labels may go; others stay.
            if line.label.startswith((".B", ".m")) and line.label not in referenced and dead:
                continue
            dead = False
        elif dead:
            continue
        kept.append(line)
        if line.mnemonic == "jmp" and not line.operands[0].startswith("[") or \
                line.mnemonic and line.mnemonic.startswith("ret"):
            dead = True
    return kept


def fold_jumps(lines):
    """A jump to the next line goes; a conditional jump over a jump is the
    inverse jump to that jump's target."""
    changed = True
    while changed:
        changed = False
        out = []
        k = 0
        while k < len(lines):
            line = lines[k]
            following = lines[k + 1] if k + 1 < len(lines) else None
            if line.is_jump() and line.mnemonic == "jmp" and following is not None and \
                    following.label == line.operands[0]:
                changed = True
                k += 1
                continue
            after = lines[k + 2] if k + 2 < len(lines) else None
            if line.is_jump() and line.mnemonic in INVERSE_JUMP and following is not None and \
                    following.is_jump() and following.mnemonic == "jmp" and after is not None and \
                    after.label == line.operands[0]:
                out.append(Line(mnemonic=INVERSE_JUMP[line.mnemonic],
                                operands=following.operands))
                changed = True
                k += 2
                continue
            out.append(line)
            k += 1
        lines = out
    return lines


def flags_read_after(lines, start, writers):
    """Whether a flag as it is before lines[start] may be read: a reader
    (a conditional jump, ADC, ...) or any instruction not known to leave the
    flags comes before one of writers, which set afresh the flags asked
    about (a label: they may be read)."""
    for line in lines[start:]:
        if line.label is not None:
            return True
        if line.mnemonic in writers:
            return False
        if line.mnemonic not in FLAG_NEUTRAL:
            return True
    return True


def known_constants(lines):
    """A register loaded with a constant it holds already (since the last
    label, in straight-line code) is not loaded again."""
    known = {}
    out = []
    for line in lines:
        if line.label is not None:
            known = {}
            out.append(line)
            continue
        first = line.operands[0] if line.operands else None
        if line.mnemonic == "mov" and first in REGISTERS and len(line.operands) == 2 and \
                NUMBER.fullmatch(line.operands[1]):
            if known.get(first) == line.operands[1]:
                continue
            out.append(line)
            known[first] = line.operands[1]
            continue
        out.append(line)
        if line.mnemonic in READ_ONLY:
            continue
        if line.mnemonic == "in":
            known.pop("ax", None)
            continue
        if line.mnemonic in WRITE_FIRST and first is not None:
            if line.first_register():
                known.pop(line.first_register(), None)
                continue
            if first.startswith(("word", "byte", "[")):
                continue  # memory: no register changes
        known = {}
    return out


def short_steps(lines):
    """ADD of 1 or -1 is INC or DEC, where no later line reads the carry
    the ADD would have set (INC and DEC leave it)."""
    for k, line in enumerate(lines):
        if line.mnemonic == "add" and len(line.operands) == 2 and \
                line.operands[1] in ("1", "65535") and \
                not line.operands[0].startswith(("word", "byte", "[")) and \
                not flags_read_after(lines, k + 1, CARRY_WRITERS):
            lines[k] = Line(mnemonic="inc" if line.operands[1] == "1" else "dec",
                            operands=line.operands[:1])
    return lines


def address_steps(lines):
    """A register copied from BX, SI or DI and stepped by a constant is one
    LEA, where no flag the step sets is read."""
    out = []
    k = 0
    while k < len(lines):
        line = lines[k]
        step = lines[k + 1] if k + 1 < len(lines) else Line()
        if line.mnemonic == "mov" and len(line.operands) == 2 and \
                line.operands[0] in REGISTERS and line.operands[1] in ("bx", "si", "di") and \
                line.operands[0] != line.operands[1] and step.operands[:1] == line.operands[:1] and (
                    step.mnemonic in ("inc", "dec") and len(step.operands) == 1 or
                    step.mnemonic == "add" and len(step.operands) == 2 and
                    NUMBER.fullmatch(step.operands[1])) and \
                not flags_read_after(lines, k + 2, ALL_BUT_CARRY if step.mnemonic != "add"
                                     else ALL_FLAG_WRITERS):
            amount = {"inc": 1, "dec": -1}.get(step.mnemonic) or int(step.operands[1])
            amount = amount - 0x10000 if amount >= 0x8000 else amount
            out.append(Line(mnemonic="lea",
                            operands=[line.operands[0], f"[{line.operands[1]}{amount:+d}]"]))
            k += 2
            continue
        out.append(line)
        k += 1
    return out


def zero_tests_reused(lines):
    """A test of a whole register for zero right after the arithmetic that
    wrote it goes, where only the zero flag is read: that arithmetic set it
    by the same result."""
    out = []
    for k, line in enumerate(lines):
        register = line.operands[0] if len(line.operands) == 2 else None
        other = line.operands[1] if register else None
        previous = out[-1] if out else Line()
        following = lines[k + 1] if k + 1 < len(lines) else Line()
        if register in REGISTERS and (
                line.mnemonic == "test" and other in ("65535", register) or
                line.mnemonic == "or" and other == register or
                line.mnemonic == "cmp" and other == "0") and \
                previous.mnemonic in ZERO_BY_RESULT and previous.operands[:1] == [register] and \
                following.mnemonic in ("jz", "jnz", "je", "jne"):
            continue
        out.append(line)
    return out


def zeros_by_xor(lines):
    """MOV of 0 into a register is XOR of it with itself, where no flag as
    it was is read before an instruction sets them all again."""
    for k, line in enumerate(lines):
        if line.mnemonic == "mov" and len(line.operands) == 2 and line.operands[1] == "0" and \
                line.operands[0] in REGISTERS and not flags_read_after(lines, k + 1,
                                                                       ALL_FLAG_WRITERS):
            lines[k] = Line(mnemonic="xor", operands=[line.operands[0], line.operands[0]])
    return lines
