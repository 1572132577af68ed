"""Emission: one function's allocated code as nasm text, with its frame,
what ES holds known across blocks, and a peephole pass over the lines.

In:  the MBlocks (before allocation, for ES) and the allocated lines of
     regalloc.py; the frame's bytes; whether the function checks the stack.
Out: the function's lines, ready for wasm8086.py to lay out.

ES: a `mov es` of a constant goes where every way in holds it already
(calls, interrupts and string copies make it unknown). The peephole: a jump
to the next line goes, a conditional jump over a jump is the inverse jump,
and a register loaded with a constant it is known to hold (since the last
label, in straight-line code) is not loaded again.
"""

import re

from machine import MInstr

INVERSE_JUMP = {"je": "jne", "jne": "je", "jz": "jnz", "jnz": "jz", "jl": "jge", "jge": "jl",
                "jg": "jle", "jle": "jg", "jb": "jae", "jae": "jb", "ja": "jbe", "jbe": "ja"}
BYTE_PARENT = {"al": "ax", "ah": "ax", "bl": "bx", "bh": "bx", "cl": "cx", "ch": "cx",
               "dl": "dx", "dh": "dx"}
REGISTERS = {"ax", "bx", "cx", "dx", "si", "di"}
# Instructions that write nothing but their first operand (when it is a register).
WRITE_FIRST = {"mov", "add", "sub", "adc", "sbb", "and", "or", "xor", "shl", "shr", "sar",
               "rol", "ror", "rcl", "rcr", "inc", "dec", "neg", "not", "lea", "pop"}
READ_ONLY = {"cmp", "test", "push", "out", "jmp", "jcxz", "loop"} | set(INVERSE_JUMP)


def known_es(blocks):
    """Drops each `mov es` of a constant ES holds already on every way in.
    A function whose loops set ES to its one constant sets it again at its
    start and after each instruction that changes it, so that its loops
    find it set."""
    values = {i.value for b in blocks for i in b.instrs if i.kind == "es"}
    if len(values) == 1 and any(i.kind == "es" and b.loop_depth for b in blocks
                                for i in b.instrs):
        (value,) = values
        template = next(i for b in blocks for i in b.instrs if i.kind == "es")
        for block in blocks:
            out = [] if block is not blocks[0] else [MInstr(template.text, kind="es",
                                                            value=value)]
            for instr in block.instrs:
                out.append(instr)
                if instr.kind == "es?":
                    out.append(MInstr(template.text, kind="es", value=value))
            block.instrs = out
    preds = {b: [] for b in blocks}
    for b in blocks:
        for s in b.successors:
            preds[s].append(b)
    TOP = object()
    out = {b: TOP for b in blocks}

    def run(block, state, apply):
        kept = []
        for instr in block.instrs:
            if instr.kind == "es":
                if state == instr.value and apply:
                    continue
                state = instr.value
            elif instr.kind == "es?":
                state = None
            kept.append(instr)
        if apply:
            block.instrs = kept
        return state

    def entry(block):
        if block is blocks[0]:
            return None
        states = [out[p] for p in preds[block] if out[p] is not TOP]
        if not states:
            return TOP
        return states[0] if all(s == states[0] for s in states) else None

    changed = True
    while changed:
        changed = False
        for block in blocks:
            state = entry(block)
            result = run(block, None if state is TOP else state, False)
            if result != out[block]:
                out[block] = result
                changed = True
    for block in blocks:
        state = entry(block)
        run(block, None if state is TOP else state, True)


def thread_jumps(lines):
    """A jump to a label whose first instruction is a jump goes straight on;
    code after an unconditional jump that no jump reaches goes."""
    alias = {}
    for k, line in enumerate(lines[:-1]):
        if line.endswith(":") and lines[k + 1].startswith("jmp ."):
            alias[line[:-1]] = lines[k + 1].split()[1]

    def final(label, seen=()):
        while label in alias and label not in seen:
            seen = seen + (label,)
            label = alias[label]
        return label

    out = []
    for line in lines:
        words = line.split()
        if words and (words[0] in INVERSE_JUMP or words[0] == "jmp") and len(words) == 2 and \
                words[1].startswith("."):
            line = f"{words[0]} {final(words[1])}"
        out.append(line)
    referenced = {line.split()[-1] for line in out if line.split() and
                  line.split()[-1].startswith(".") and not line.endswith(":")}
    referenced |= {part.strip() for line in out if line.startswith("dw ")
                   for part in line[3:].split(",")}
    kept, dead = [], False
    for line in out:
        if line.endswith(":"):
            label = line[:-1]
            if label.startswith(".") and label.split(".")[1][:1] in "Bm" and \
                    label not in referenced and dead:
                continue
            dead = False
        elif dead:
            continue
        kept.append(line)
        words = line.split()
        if words and (words[0] == "jmp" and not words[1].startswith("[") or
                      words[0].startswith("ret")):
            dead = True
    return kept


def peephole(lines):
    lines = thread_jumps(lines)
    changed = True
    while changed:
        changed = False
        out = []
        for k, line in enumerate(lines):
            words = line.split()
            if words and words[0] == "jmp" and k + 1 < len(lines) and \
                    lines[k + 1] == f"{words[1]}:":
                changed = True
                continue
            if words and words[0] in INVERSE_JUMP and k + 2 < len(lines) and \
                    lines[k + 1].split()[0] == "jmp" and lines[k + 2] == f"{words[1]}:":
                out.append(f"{INVERSE_JUMP[words[0]]} {lines[k + 1].split()[1]}")
                lines[k + 1] = "; jump folded"
                changed = True
                continue
            if line == "; jump folded":
                continue
            out.append(line)
        lines = out
    return zero_tests_reused(address_steps(short_steps(known_constants(lines))))


CARRY_READERS = {"adc", "sbb", "rcl", "rcr", "jb", "jae", "jc", "jnc", "ja", "jbe"}


FLAG_NEUTRAL = {"mov", "lea", "push", "pop", "xchg", "out", "in", "cbw", "cwd"}
# Instructions that set the carry afresh (a reader after them reads theirs).
CARRY_WRITERS = {"add", "sub", "cmp", "and", "or", "xor", "test", "neg", "shl", "shr", "sar",
                 "mul", "div", "idiv"}


def carry_read_after(lines, start):
    """Whether the carry as it is before lines[start] may be read: a reader
    comes before any writer (a label or a jump: it may be)."""
    for line in lines[start:]:
        if line.endswith(":"):
            return True
        mnemonic = line.split()[0]
        if mnemonic in CARRY_READERS:
            return True
        if mnemonic in CARRY_WRITERS:
            return False
        if mnemonic not in FLAG_NEUTRAL:
            return True
    return True


def short_steps(lines):
    """ADD of 1 or -1 is INC or DEC, where no later line reads the carry
    the ADD would have set (INC and DEC leave it)."""
    out = []
    for k, line in enumerate(lines):
        words = line.replace(",", " ").split()
        if len(words) == 3 and words[0] == "add" and words[2] in ("1", "65535") and \
                not words[1].startswith(("word", "byte", "[")):
            if not carry_read_after(lines, k + 1):
                line = f"{'inc' if words[2] == '1' else 'dec'} {words[1]}"
        out.append(line)
    return out


# Instructions that set every status flag afresh.
FLAG_WRITERS = {"add", "sub", "cmp", "and", "or", "xor", "test", "neg"}
# Those that set the zero flag by their first operand (a register) alone.
ZERO_BY_RESULT = {"add", "sub", "adc", "sbb", "and", "or", "xor", "inc", "dec", "neg"}


def flags_read_after(lines, start, carry_too=True):
    """Whether a flag as it is before lines[start] may be read: a reader
    (a conditional jump, ADC, SBB, ...) comes before an instruction that
    sets them all, or all but the carry where it is not asked for (a label:
    it may be)."""
    for line in lines[start:]:
        if line.endswith(":"):
            return True
        mnemonic = line.split()[0]
        if mnemonic in FLAG_WRITERS or not carry_too and mnemonic in ("inc", "dec"):
            return False
        if mnemonic not in FLAG_NEUTRAL or mnemonic == "jmp":
            return True
    return True


def address_steps(lines):
    """A register copied from BX, SI or DI and stepped by a constant is one
    LEA, where no flag it would have set is read."""
    out = []
    k = 0
    while k < len(lines):
        words = lines[k].replace(",", " ").split()
        step = lines[k + 1].replace(",", " ").split() if k + 1 < len(lines) else []
        if len(words) == 3 and words[0] == "mov" and words[1] in REGISTERS and \
                words[2] in ("bx", "si", "di") and words[1] != words[2] and step and \
                step[1:2] == [words[1]] and (
                    step[0] in ("inc", "dec") and len(step) == 2 or
                    step[0] == "add" and len(step) == 3 and re.fullmatch(r"\d+", step[2])) and \
                not flags_read_after(lines, k + 2, carry_too=step[0] == "add"):
            amount = {"inc": 1, "dec": -1}.get(step[0]) or int(step[2])
            amount = amount - 0x10000 if amount >= 0x8000 else amount
            out.append(f"lea {words[1]}, [{words[2]}{amount:+d}]")
            k += 2
            continue
        out.append(lines[k])
        k += 1
    return out


def zero_tests_reused(lines):
    """A test of a whole register for zero right after the arithmetic that
    wrote it goes, where only the zero flag is read: that arithmetic set it
    by the same result."""
    out = []
    for k, line in enumerate(lines):
        words = line.replace(",", " ").split()
        previous = out[-1].replace(",", " ").split() if out else []
        following = lines[k + 1].split() if k + 1 < len(lines) else []
        if len(words) == 3 and words[1] in REGISTERS and (
                words[0] == "test" and words[2] in ("65535", words[1]) or
                words[0] == "or" and words[2] == words[1] or
                words[0] == "cmp" and words[2] == "0") and \
                len(previous) >= 2 and previous[0] in ZERO_BY_RESULT and \
                previous[1] == words[1] and following and \
                following[0] in ("jz", "jnz", "je", "jne"):
            continue
        out.append(line)
    return out


def known_constants(lines):
    known = {}
    out = []
    for line in lines:
        if line.endswith(":") or not line.strip():
            known = {}
            out.append(line)
            continue
        words = line.replace(",", " ").split()
        mnemonic = words[0]
        first = words[1] if len(words) > 1 else None
        if mnemonic == "mov" and first in REGISTERS and re.fullmatch(r"\d+", words[-1]) and \
                len(words) == 3:
            if known.get(first) == words[-1]:
                continue
            out.append(line)
            known[first] = words[-1]
            continue
        out.append(line)
        if mnemonic in READ_ONLY:
            continue
        if mnemonic == "in":
            known.pop("ax", None)
            continue
        if mnemonic in WRITE_FIRST and first is not None:
            register = BYTE_PARENT.get(first, first)
            if register in REGISTERS:
                known.pop(register, None)
                continue
            if first.startswith(("word", "byte", "[")):
                continue
        known = {}
    return out


def written_registers(allocated):
    """SI and DI, where the function's code writes them."""
    written = set()
    for _, block_lines in allocated:
        for instr, line in block_lines:
            for part in line.split("\n"):
                words = part.replace(",", " ").split()
                if not words or words[0] in ("cmp", "test", "push", "out"):
                    continue
                if len(words) > 1 and words[1] in ("si", "di"):
                    written.add(words[1])
            written |= instr.clobbers & {"si", "di"}
            for operand in instr.operands:
                if operand.define and operand.cls in ("si", "di"):
                    written.add(operand.cls)
    return [r for r in ("si", "di") if r in written]


def function_lines(name, symbol, prefix, allocated, frame_bytes, argument_bytes, checks_stack):
    """The function's lines and the registers it saves for its caller."""
    saved = written_registers(allocated)
    lines = [f"{prefix}_frame equ {frame_bytes}", f"{symbol}:  ; {name}"]
    body = ["push bp", "mov bp, sp"]
    if frame_bytes:
        body.append(f"sub sp, {frame_bytes}")
    if checks_stack:
        body.append(f"cmp sp, stack_floor+{prefix}_need-{prefix}_frame-{argument_bytes + 4}")
        body.append("jb stack_overflow")
    body += [f"push {r}" for r in saved]
    epilogue = [f"pop {r}" for r in reversed(saved)] + \
        ["mov sp, bp", "pop bp", f"ret {argument_bytes}" if argument_bytes else "ret"]
    for block, block_lines in allocated:
        body.append(f"{block.label}:")
        for instr, line in block_lines:
            if line == "; return":
                body += epilogue
            else:
                body += [part for part in line.split("\n") if part.strip()]
    body = [line.strip() for line in body]
    body = peephole(body)
    for line in body:
        lines.append(line if line.endswith(":") and not line.startswith(("dw", "db")) else
                     "        " + line)
    return lines, saved
