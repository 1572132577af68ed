"""Instruction selection, memory and calls: loads and stores, globals, the
memory's size and growth, calls, and the platform's calls expanded in place
(selection.py's Selector takes these as a mix-in)."""

from machine import ALL, D, RESULT_REGISTERS, U, UD, WORDS

# The platform's calls (platforms/dos/real_mode_8086.h), each expanded in
# place: their parameters and results.
I32 = ["i32"]
IMPORTS = {
    "PortIn": (I32, I32), "PortOut": (I32 * 2, []), "FarRead": (I32 * 2, I32),
    "FarWrite": (I32 * 3, []), "SoftwareInterrupt": (["i32", "i64"], ["i64"]),
    "InterruptFlags": ([], I32), "HookBreakAt": (I32, []), "UnhookBreak": ([], []),
    "RaiseBreakAsBios": ([], []), "RepMovsb": (I32 * 3, []), "RepStosb": (I32 * 3, []),
}
IMPORT_RESULT_BITS = {"PortIn": 8, "FarRead": 8, "SoftwareInterrupt": 64, "InterruptFlags": 16}
IMPORT_BYTE_ARGUMENTS = {"PortOut": 1, "FarWrite": 2}  # the byte each writes
# A translated function keeps SI and DI for its caller (it saves them if it
# uses them), as the run-time's 32-bit routines do.
CALL_CLOBBERS = ("ax", "bx", "cx", "dx")
# An interrupt's registers, as the words of SoftwareInterrupt's i64.
INTERRUPT_REGISTERS = ("ax", "bx", "cx", "dx")


def at(address, start):
    """An address template's register numbered start."""
    return address.replace("{A}", f"{{{start}}}")


class MemorySelection:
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
        self.store_words(value, label)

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
        params, results = IMPORTS[name]
        if callee.params != params or callee.results != results:
            signature = f"({', '.join(params)}) -> {' '.join(results) or '()'}"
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
        into = [self.fixed(self.word(registers, k), r) for k, r in enumerate(INTERRUPT_REGISTERS)]
        given = [self.new() for _ in INTERRUPT_REGISTERS]
        lines = ["push bp", f"int 0x{number:02X}", "pop bp"]
        if self.reads_interrupt_flags:
            lines += ["pushf", "pop word [runtime_interrupt_flags]"]
        self.emit("\n".join(lines),
                  [U(v, r) for v, r in zip(into, INTERRUPT_REGISTERS)] +
                  [D(v, r) for v, r in zip(given, INTERRUPT_REGISTERS)],
                  clobbers=ALL, kind="es?")
        if instr.dest is not None:
            self.define(instr.dest, [self.released(v) for v in given])

    def import_InterruptFlags(self, instr):
        flags = self.new()
        self.emit("mov {0}, [runtime_interrupt_flags]", [D(flags)])
        if instr.dest is not None:
            self.define(instr.dest, [flags, 0])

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
