"""Peephole: one function's 8086 code made shorter where the code generator,
which sees one WebAssembly instruction at a time, repeats itself.

In:  the function's lines as the code generator emits them (nasm text:
     "name:" labels, instructions indented by eight spaces, "dw" tables).
Out: lines with the same effect on the registers, the memory and every
     flag a later instruction reads.

Rules, each applied while any applies:
- a load of what a register is known to hold (a word just stored or
  loaded, a constant) is dropped; known contents end at labels and at
  anything that may write the register or the memory;
- a register written and overwritten before any read loses its first write,
  a move of a register to itself goes, a copy zeroed and copied back is the
  copy alone, and a CWD where DX is AX's sign already goes;
- `and r, 0` is `xor r, r`; `add r, 1` is `inc r` and `sub r, 1` `dec r`,
  `and r, 0xFFFF`, `or/xor/add/sub r, 0` and `adc/sbb r, 0` after a
  carry-clearing instruction go, where no later instruction reads the flags
  they would have set;
- a jump to the very next line goes, and a conditional jump over a `jmp`
  is the inverse jump;
- BX loaded from SI or DI, or a word known to equal one, and then only used
  as an address before it is dead, gives way to SI or DI in those addresses;
  and BX + SI (or DI) added for them is the address [bx+si].
"""

import re

REGISTERS = ("ax", "bx", "cx", "dx", "si", "di")
BYTE_PARENT = {"al": "ax", "ah": "ax", "bl": "bx", "bh": "bx", "cl": "cx", "ch": "cx",
               "dl": "dx", "dh": "dx"}
CONDITIONAL = {"je": "jne", "jne": "je", "jz": "jnz", "jnz": "jz", "jl": "jge", "jge": "jl",
               "jg": "jle", "jle": "jg", "jb": "jae", "jae": "jb", "ja": "jbe", "jbe": "ja",
               "jc": "jnc", "jnc": "jc", "js": "jns", "jns": "js", "jo": "jno", "jno": "jo"}
FLAG_READERS = set(CONDITIONAL) | {"adc", "sbb", "rcl", "rcr", "pushf", "lahf", "cmc", "into"}
# Instructions that set every flag a later reader here looks at (after a
# division or a product the rest are undefined, so none can be read).
FLAG_WRITERS = {"add", "sub", "cmp", "test", "and", "or", "xor", "neg", "div", "idiv", "mul",
                "imul"}
# Instructions that neither read nor write the flags.
FLAG_NEUTRAL = {"mov", "push", "pop", "lea", "xchg", "cbw", "cwd", "nop"}
CARRY_CLEARING = {"and", "or", "xor", "test"}
ARITHMETIC = {"add", "sub", "adc", "sbb", "and", "or", "xor", "shl", "shr", "sar", "rcl",
              "rcr", "inc", "dec", "neg", "not", "rol", "ror"}


def split(line):
    """(mnemonic, [operands]) of an instruction line, or None."""
    if not line.startswith("        ") or line.strip().startswith(("dw ", "db ", ";")):
        return None
    text = line.strip()
    mnemonic, _, rest = text.partition(" ")
    operands = [part.strip() for part in rest.split(",")] if rest else []
    return mnemonic, operands


def memory(operand):
    """A memory operand's address, normalized, or None."""
    match = re.match(r"^(?:byte |word )?\[(.*)\]$", operand)
    if not match:
        return None
    address = match.group(1)
    return address[:-2] if address.endswith("+0") else address


def register(operand):
    return operand if operand in REGISTERS else BYTE_PARENT.get(operand)


def flags_dead(lines, start):
    """No instruction from `start` on reads the flags before one sets them."""
    for line in lines[start:]:
        parts = split(line)
        if parts is None:
            return False  # a label or a table: someone may jump here
        mnemonic, operands = parts
        if mnemonic in FLAG_READERS:
            return False
        if mnemonic in FLAG_WRITERS:
            return True
        if mnemonic in FLAG_NEUTRAL:
            continue
        return False
    return False


def written_registers(mnemonic, operands):
    """The registers an instruction may write; None: unknown, assume all."""
    if mnemonic in ("mov", "lea", "pop") or mnemonic in ARITHMETIC:
        target = register(operands[0]) if operands else None
        return {target} if target else set()
    if mnemonic in ("cmp", "test", "push", "out", "nop") or mnemonic.startswith("j"):
        return set()
    if mnemonic == "xchg":
        return {register(operand) for operand in operands if register(operand)}
    if mnemonic == "cwd":
        return {"dx"}
    if mnemonic in ("cbw", "in"):
        return {"ax"}
    if mnemonic in ("mul", "imul", "div", "idiv"):
        return {"ax", "dx"}
    return None


def writes_memory(mnemonic, operands):
    if mnemonic in ("cmp", "test", "push", "jmp", "lea") or mnemonic.startswith("j"):
        return None
    if operands and memory(operands[0]) is not None and \
            (mnemonic in ("mov", "pop") or mnemonic in ARITHMETIC):
        return memory(operands[0])
    return None


class Facts:
    """What each register is known to hold: ("mem", address, size) or
    ("const", value)."""

    def __init__(self):
        self.held = {}

    def clear(self):
        self.held = {}

    def forget_register(self, name):
        self.held.pop(name, None)
        if name == "ax" and self.held.get("dx") == ("sign",):
            del self.held["dx"]
        for other, fact in list(self.held.items()):
            if fact[0] == "mem" and re.search(rf"\b{name}\b", fact[1]):
                del self.held[other]

    def forget_memory(self, address):
        """A write to the address: on the frame (BP) only that word, else
        anything in memory."""
        for name, fact in list(self.held.items()):
            if fact[0] != "mem":
                continue
            if es_or_not_frame(address) or es_or_not_frame(fact[1]) or fact[1] == address:
                del self.held[name]


def es_or_not_frame(address):
    return not address.startswith("bp") or ":" in address


def constant(operand):
    try:
        return int(operand, 0)
    except ValueError:
        return None


def forward(lines):
    """Loads of what a register holds already are dropped."""
    facts = Facts()
    out = []
    for index, line in enumerate(lines):
        parts = split(line)
        if parts is None:
            facts.clear()
            out.append(line)
            continue
        mnemonic, operands = parts
        if mnemonic == "mov" and len(operands) == 2 and operands[0] in REGISTERS:
            target, source = operands
            address = memory(source)
            value = constant(source)
            if address is not None and ":" not in address and \
                    facts.held.get(target) == ("mem", address, 2):
                continue
            if value is not None and facts.held.get(target) == ("const", value & 0xFFFF):
                continue
            facts.forget_register(target)
            if address is not None and ":" not in address and \
                    not re.search(rf"\b{target}\b", address):
                facts.held[target] = ("mem", address, 2)
            elif value is not None:
                facts.held[target] = ("const", value & 0xFFFF)
            out.append(line)
            continue
        if mnemonic == "mov" and len(operands) == 2 and operands[1] in REGISTERS and \
                memory(operands[0]) is not None and ":" not in operands[0]:
            address = memory(operands[0])
            facts.forget_memory(address)
            if not re.search(rf"\b{operands[1]}\b", address):
                # The register holds the word stored, unless it was also the address.
                for name, fact in list(facts.held.items()):
                    if fact == ("mem", address, 2):
                        del facts.held[name]
                facts.held[operands[1]] = ("mem", address, 2)
            out.append(line)
            continue
        if mnemonic == "cwd":
            if facts.held.get("dx") == ("sign",):
                continue  # DX is AX's sign already
            facts.forget_register("dx")
            facts.held["dx"] = ("sign",)
            out.append(line)
            continue
        if mnemonic == "xor" and len(operands) == 2 and operands[0] == operands[1] and \
                operands[0] in REGISTERS:
            if facts.held.get(operands[0]) == ("const", 0) and flags_dead(lines, index + 1):
                continue
            facts.forget_register(operands[0])
            facts.held[operands[0]] = ("const", 0)
            out.append(line)
            continue
        written = written_registers(mnemonic, operands)
        if written is None or mnemonic in ("jmp", "call", "int", "ret", "iret"):
            facts.clear()
        else:
            for name in written:
                facts.forget_register(name)
            address = writes_memory(mnemonic, operands)
            if address is not None:
                facts.forget_memory(address)
        out.append(line)
    return out


def reads_register(parts, name):
    mnemonic, operands = parts
    if mnemonic in ("cwd",):
        return name == "ax"
    if mnemonic in ("mov", "lea"):
        sources = operands[1:]
        if operands and memory(operands[0]) is not None:
            sources = operands  # the address's registers are read
        return any(re.search(rf"\b{name}\b|\b{name[0]}[lh]\b", s) for s in sources)
    return True


# Instructions whose only register reads are their operands' text.
PLAIN_READERS = ARITHMETIC | FLAG_WRITERS | {"mov", "lea", "cmp", "test", "push", "pop",
                                             "xchg", "out", "in", "nop"}
IMPLICIT_READS = {"mul": "ax", "imul": "ax", "div": "ax dx", "idiv": "ax dx", "cbw": "ax",
                  "cwd": "ax"}


def reads_text(parts, name):
    """The instruction reads the register (or a byte of it); None: unknown."""
    mnemonic, operands = parts
    pattern = rf"\b{name}\b|\b{name[0]}[lh]\b"
    if mnemonic in ("mov", "lea") or mnemonic in PLAIN_READERS or mnemonic in IMPLICIT_READS \
            or mnemonic.startswith("j"):
        if name in IMPLICIT_READS.get(mnemonic, "").split():
            return True
        if mnemonic in ("mov", "lea") and operands and memory(operands[0]) is None:
            return any(re.search(pattern, s) for s in operands[1:])
        return any(re.search(pattern, s) for s in operands)
    return None


def register_dead(lines, start, name):
    """No path from `start` on reads the register before overwriting it.
    Paths follow jumps to labels of these lines and end at a call of a
    translated function, which may change BX and takes nothing in it;
    anything else (a run-time call, a return, an indirect jump, an unknown
    instruction) counts as a read."""
    labels = {line[:-1]: index for index, line in enumerate(lines) if line.endswith(":")}
    pending, seen = [start], set()
    while pending:
        index = pending.pop()
        while index < len(lines) and index not in seen:
            seen.add(index)
            line = lines[index]
            if line.endswith(":"):
                index += 1
                continue
            parts = split(line)
            if parts is None:
                return False
            if parts[0] == "call" and re.match(r"^f\d+$", parts[1][0]) and name == "bx":
                break  # a translated function takes its arguments on the stack
            reads = reads_text(parts, name)
            if reads is None or reads:
                return False
            mnemonic, operands = parts
            if overwrites_register(parts, name):
                break
            if mnemonic in ("div", "idiv", "mul", "imul") and name in ("ax", "dx") or \
                    mnemonic in ("mov", "pop") and operands and operands[0] == name:
                break
            if mnemonic.startswith("j"):
                target = operands[0].split()[-1] if operands else ""
                if target not in labels:
                    return False
                pending.append(labels[target])
                if mnemonic == "jmp":
                    break
            elif written_registers(mnemonic, operands) is None:
                return False
            index += 1
        else:
            if index >= len(lines):
                return False
    return True


def only_address_register(operand, name):
    """The operand is a memory operand whose one register is `name`."""
    address = memory(operand)
    if address is None:
        return False
    found = re.findall(r"\b(ax|bx|cx|dx|si|di|bp|sp)\b", address.split(":")[-1])
    return found == [name]


def address_uses(lines, index, kept):
    """The lines from `index` on, up to where BX is dead, that use BX, each as
    its memory operand's one register, while no jump comes and neither BX nor
    `kept` is written; their indices, or None."""
    uses = []
    while index < len(lines) and len(uses) < 4:
        parts = split(lines[index])
        if parts is None or parts[0].startswith("j") or len(parts[1]) != 2:
            return None
        mnemonic, operands = parts
        written = written_registers(mnemonic, operands)
        if written is None or "bx" in written or kept in written:
            return None
        if any(memory(o) is None and re.search(r"\bbx\b|\bb[lh]\b", o) for o in operands):
            return None
        if any(only_address_register(o, "bx") for o in operands):
            uses.append(index)
            if register_dead(lines, index + 1, "bx"):
                return uses
        elif reads_text(parts, "bx") is not False:
            return None
        index += 1
    return None


def substitute(lines, uses, address):
    """BX in the memory operands of the lines at `uses` becomes `address`."""
    for index in uses:
        mnemonic, operands = split(lines[index])
        new = [re.sub(r"\bbx\b", address, o) if memory(o) is not None else o for o in operands]
        lines[index] = f"        {mnemonic} {new[0]}, {new[1]}"


def address_substitutions(lines):
    """BX as a one-use address register replaced by the register it copies."""
    out = list(lines)
    equal = {}  # register or frame word -> SI or DI it is known to equal
    for index, line in enumerate(out):
        parts = split(line)
        if parts is None:
            equal.clear()
            continue
        mnemonic, operands = parts
        if mnemonic == "mov" and len(operands) == 2 and operands[0] == "bx":
            source = operands[1]
            copied = source if source in ("si", "di") else equal.get(memory(source) or source)
            uses = address_uses(out, index + 1, copied) if copied else None
            if uses:
                out[index] = ""
                substitute(out, uses, copied)
                continue
        if mnemonic == "add" and len(operands) == 2 and operands[0] == "bx" and \
                operands[1] in ("si", "di") and flags_dead(out, index + 1) and \
                address_uses(out, index + 1, operands[1]):
            uses = address_uses(out, index + 1, operands[1])
            out[index] = ""
            substitute(out, uses, f"bx+{operands[1]}")
            equal = {k: v for k, v in equal.items() if k != "bx"}
            continue
        written = written_registers(mnemonic, operands)
        if written is None or mnemonic in ("call", "int", "ret", "iret"):
            equal.clear()
            continue
        target = memory(operands[0]) if operands else None
        if mnemonic != "mov" or target is None:
            target = register(operands[0]) if mnemonic == "mov" and operands else None
        stored = writes_memory(mnemonic, operands)
        for name in written:
            equal = {k: v for k, v in equal.items() if k != name and v != name}
        if stored is not None:
            equal = {k: v for k, v in equal.items()
                     if k != stored and not (es_or_not_frame(stored) and k not in REGISTERS)}
        if mnemonic == "mov" and len(operands) == 2 and target is not None and \
                (operands[0] in ("ax", "cx", "dx") or stored is not None and
                 not es_or_not_frame(stored)) and \
                (operands[1] in ("si", "di") or operands[1] in equal):
            source = operands[1] if operands[1] in ("si", "di") else equal[operands[1]]
            equal[memory(operands[0]) or operands[0]] = source
    return [line for line in out if line != ""]


def overwrites_register(parts, name):
    """The instruction writes the whole register without reading it."""
    mnemonic, operands = parts
    if mnemonic == "cwd":
        return name == "dx"
    if mnemonic in ("mov", "lea") and operands and operands[0] == name:
        return not reads_register(parts, name)
    return False


def simplify(lines):
    out = []
    index = 0
    while index < len(lines):
        line = lines[index]
        parts = split(line)
        following = split(lines[index + 1]) if index + 1 < len(lines) else None
        if parts is not None:
            mnemonic, operands = parts
            if mnemonic == "mov" and len(operands) == 2 and operands[0] == operands[1]:
                index += 1
                continue
            # A copy, the original zeroed, the copy back: the copy alone.
            if mnemonic == "mov" and len(operands) == 2 and index + 2 < len(lines) and \
                    operands[0] in REGISTERS and operands[1] in REGISTERS and \
                    split(lines[index + 1]) == ("xor", [operands[1], operands[1]]) and \
                    split(lines[index + 2]) == ("mov", [operands[1], operands[0]]) and \
                    flags_dead(lines, index + 3):
                out.append(line)
                index += 3
                continue
            # A register written and overwritten before any read.
            if mnemonic == "mov" and operands and operands[0] in REGISTERS and \
                    following is not None and overwrites_register(following, operands[0]):
                index += 1
                continue
            if len(operands) == 2 and operands[0] in REGISTERS:
                target, source = operands
                value = constant(source)
                dead = flags_dead(lines, index + 1)
                if mnemonic == "and" and value == 0:
                    out.append(f"        xor {target}, {target}")
                    index += 1
                    continue
                if dead and (mnemonic == "and" and value == 0xFFFF or
                             mnemonic in ("or", "xor", "add", "sub") and value == 0):
                    index += 1
                    continue
                if dead and mnemonic in ("add", "sub") and value in (1, 0xFFFF):
                    step = "inc" if (mnemonic == "add") == (value == 1) else "dec"
                    out.append(f"        {step} {target}")
                    index += 1
                    continue
                if dead and mnemonic in ("adc", "sbb") and value == 0 and out and \
                        (split(out[-1]) or ("",))[0] in CARRY_CLEARING:
                    index += 1
                    continue
            if mnemonic == "jmp" and len(operands) == 1 and index + 1 < len(lines) and \
                    lines[index + 1] == f"{operands[0].split()[-1]}:":
                index += 1
                continue
            if mnemonic in CONDITIONAL and following is not None and following[0] == "jmp" \
                    and index + 2 < len(lines) and lines[index + 2] == f"{operands[0]}:" \
                    and not following[1][0].startswith("["):
                out.append(f"        {CONDITIONAL[mnemonic]} {following[1][0].split()[-1]}")
                index += 2
                continue
        out.append(line)
        index += 1
    return out


def optimize(lines):
    while True:
        better = address_substitutions(simplify(forward(lines)))
        if better == lines:
            return lines
        lines = better
