"""The platform's calls: the module's imports (platforms/dos/real_mode_8086.h),
each expanded in place into a few 8086 instructions.

In:  a call of an import, its arguments as the code generator's operand
     stack entries (codegen.py), the FunctionTranslator that emits.
Out: the expansion's instructions, and its result pushed; or a Refusal for
     an import the translator does not know or of another signature. An
     expansion keeps SI and DI where they hold locals (it saves them, or
     addresses through them) and keeps the calling convention of
     runtime8086.asm: DF clear, ES noted as unknown where it changes.
"""

from codegen import has_comparison, reg


class PlatformCalls:
    """The expansions, a part of wasm8086.Program."""

    def import_result_bits(self, callee):
        return {"PortIn": 8, "FarRead": 8, "SoftwareInterrupt": 16}.get(callee.import_name, 32)

    # The platform's calls the translator expands: parameters, results.
    IMPORTS = {
        "PortIn": (1, ["i32"]), "PortOut": (2, []), "FarRead": (2, ["i32"]),
        "FarWrite": (3, []), "SoftwareInterrupt": (2, ["i32"]),
        "HookBreakAt": (1, []), "UnhookBreak": (0, []), "RaiseBreakAsBios": (0, []),
        "RepMovsb": (3, []), "RepStosb": (3, []),
    }

    def inline_import(self, fx, callee, arguments):
        name = callee.import_name
        if name not in self.IMPORTS:
            fx.refuse(f"a call of the import {name}, which the translator does not know")
        count, results = self.IMPORTS[name]
        if callee.params != ["i32"] * count or callee.results != results:
            signature = f"({', '.join(['i32'] * count)}) -> {' '.join(results) or '()'}"
            fx.refuse(f"the import {name} with a signature other than {signature}")
        getattr(self, "import_" + name)(fx, *arguments)

    @staticmethod
    def constant_of(fx, entry, what):
        if entry.kind != "const":
            fx.refuse(f"{what} that is not a constant")
        return entry.value & 0xFF

    @staticmethod
    def into(fx, entry, register):
        """A 16-bit value into a register (AX's value moved when it is there)."""
        if entry.kind == "const" and register == "dx":
            fx.set_dx(entry.value & 0xFFFF)
            return
        fx.load(entry, 16, register, None)

    def import_PortIn(self, fx, port):
        self.into(fx, port, "dx")
        fx.emit("in al, dx", keeps_dx=True)
        fx.push(reg(8, 8))

    def import_PortOut(self, fx, port, value):
        if value.has_reg():
            fx.load(value, 8, "ax", "dx")
            self.into(fx, port, "dx")
        else:
            self.into(fx, port, "dx")
            fx.load(value, 8, "ax", "dx")
        fx.emit("out dx, al", keeps_dx=True)

    def set_es(self, fx, segment, scratch):
        if segment.kind == "const":
            fx.set_es_constant(segment.value & 0xFFFF)
            return
        if segment.kind == "mem":
            fx.emit(f"mov es, {fx.word(segment, 0)}", keeps_dx=True)
        else:
            fx.load(segment, 16, scratch, None)
            fx.emit(f"mov es, {scratch}", keeps_dx=True)
        fx.es_holds = None

    @staticmethod
    def far_pointer(fx, offset):
        """The register that addresses a far offset: a local's own SI or DI,
        else DI, or BX where DI holds a local there."""
        if offset.kind == "op" and offset.op == "and" and offset.b.kind == "const" and \
                offset.b.value & 0xFFFF == 0xFFFF:
            offset = offset.a  # a mask of the bits an offset has
        if offset.kind == "mem" and offset.register:
            return offset.base
        return "bx" if "di" in fx.kept_registers() else "di"

    def import_FarRead(self, fx, segment, offset):
        pointer = self.far_pointer(fx, offset)
        if offset.has_reg():
            self.into(fx, offset, pointer)
            self.set_es(fx, segment, "cx")
        else:
            self.set_es(fx, segment, "ax")
            self.into(fx, offset, pointer)
        fx.emit(f"mov al, [es:{pointer}]", keeps_dx=True)
        fx.push(reg(8, 8))

    def import_FarWrite(self, fx, segment, offset, value):
        pointer = self.far_pointer(fx, offset)
        if offset.has_reg():
            self.into(fx, offset, pointer)
        if segment.has_reg():
            self.set_es(fx, segment, "ax")
        if not segment.has_reg():
            self.set_es(fx, segment, "cx")
        if not offset.has_reg():
            self.into(fx, offset, pointer)
        # A comparison is made with BX and CX: BX kept around it.
        keep = pointer == "bx" and has_comparison(value)
        if keep:
            fx.emit("push bx")
        fx.load(value, 8, "ax", "dx")
        if keep:
            fx.emit("pop bx")
        fx.emit(f"mov [es:{pointer}], al", keeps_dx=True)

    def import_SoftwareInterrupt(self, fx, vector, registers):
        number = self.constant_of(fx, vector, "an interrupt number")
        fx.save_local_registers()
        self.into(fx, registers, "si")
        fx.emit("mov ax, [si]")
        fx.emit("mov bx, [si+4]")
        fx.emit("mov cx, [si+8]")
        fx.emit("mov dx, [si+12]")
        fx.emit("push si")
        fx.emit("push bp")
        fx.emit(f"int 0x{number:02X}")
        fx.emit("pop bp")
        fx.emit("pop si")
        fx.emit("mov [si], ax")
        fx.emit("mov [si+4], bx")
        fx.emit("mov [si+8], cx")
        fx.emit("mov [si+12], dx")
        fx.emit("pushf")
        fx.emit("pop ax")
        fx.restore_local_registers()
        fx.es_holds = None
        fx.push(reg(16, 16))

    def import_HookBreakAt(self, fx, flag):
        fx.load(flag, 16, "ax", None)
        fx.emit("call runtime_hook_break")

    def import_UnhookBreak(self, fx):
        fx.emit("call runtime_unhook_break")

    def import_RaiseBreakAsBios(self, fx):
        fx.emit("push ds")
        fx.emit("mov ax, 0x0040")
        fx.emit("mov ds, ax")
        fx.emit("int 0x1B")
        fx.emit("pop ds")

    def string_operands(self, fx, operands):
        """(entry, register) pairs, the one in AX first."""
        operands = sorted(operands, key=lambda pair: not pair[0].has_reg())
        for entry, register in operands:
            if register == "al":
                fx.load(entry, 8, "ax", "dx")
            else:
                self.into(fx, entry, register)
        fx.emit("push ds")
        fx.emit("pop es")
        fx.es_holds = None

    def import_RepMovsb(self, fx, destination, source, count):
        self.string_operands(fx, [(destination, "di"), (source, "si"), (count, "cx")])
        fx.emit("rep movsb")

    def import_RepStosb(self, fx, destination, value, count):
        operands = [(destination, "di"), (count, "cx")]
        # AL last, unless it is there already.
        operands = operands + [(value, "al")] if not value.has_reg() else \
            [(value, "al")] + operands
        self.string_operands(fx, operands)
        fx.emit("rep stosb")
