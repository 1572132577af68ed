"""The integer instructions the 8086 has no short sequence for, as run-time
calls or small loops: i32 clz/ctz/popcnt and rotations; i64 comparisons,
counts, shifts, rotations, division, sign extension and select; the
memory's size and growth. A mix-in of codegen.FunctionTranslator: the
operand stack, slots and loads are its.

i64 values are in memory (frame slots, locals, globals, the constant
pool); the run-time's 64-bit routines take their operands' addresses in SI
and DI and the result's in BX. Counts return in AX."""


# Jumps for the words below the highest of a 64-bit ordered compare: to
# the target, past it (always unsigned).
LOWER_WORDS = {"lt": ("jb", "ja"), "le": ("jb", "ja"), "gt": ("ja", "jb"), "ge": ("ja", "jb")}
# The run-time's routines assembled only for a program that calls them.
LONG_INTEGER_ROUTINES = {"runtime_clz32", "runtime_ctz32", "runtime_popcnt32", "runtime_clz64",
                         "runtime_ctz64", "runtime_popcnt64"}
I64_DIVISION = {"div_u": "runtime_divide64_unsigned", "rem_u": "runtime_remainder64_unsigned",
                "div_s": "runtime_divide64_signed", "rem_s": "runtime_remainder64_signed"}
I64_SHIFTS = {"shl": "runtime_shift_left64", "shr_u": "runtime_shift_right64",
              "shr_s": "runtime_shift_right_signed64", "rotl": "runtime_rotate_left64",
              "rotr": "runtime_rotate_right64"}
LONG_INTEGER_ROUTINES |= set(I64_DIVISION.values()) | set(I64_SHIFTS.values())


class IntegerInstructions:
    # --- i32 -------------------------------------------------------------

    def i32_count(self, op):
        """clz, ctz, popcnt: DX:AX to the run-time, the count in AX."""
        value = self.pop()
        self.free_registers()
        self.load(value, 32, "ax", "dx")
        self.emit(f"call runtime_{op}32")
        self.push(codegen.reg(6, 16))

    def i32_rotate(self, op):
        """rotl, rotr: a loop of one-bit rotations of DX:AX, CX times."""
        b = self.pop()
        a = self.pop()
        self.free_registers()
        self.value_and_count(a, b)
        done, step = self.new_label(), self.new_label()
        self.emit(f"jcxz {done}")
        self.lines.append(f"{step}:")
        if op == "rotl":
            self.emit("shl ax, 1")
            self.emit("rcl dx, 1")
            self.emit("adc ax, 0")  # bit 31 into bit 0
        else:
            self.emit("mov bx, ax")
            self.emit("shr bx, 1")  # bit 0 into the carry, then into bit 31
            self.emit("rcr dx, 1")
            self.emit("rcr ax, 1")
        self.emit(f"loop {step}")
        self.lines.append(f"{done}:")
        self.push(codegen.reg(32))

    # --- i64 comparisons ---------------------------------------------------

    def i64_compare(self, op):
        if op == "eqz":
            a, b = self.pop(), codegen.const("i64", 0)
            op = "eq"
        else:
            b = self.pop()
            a = self.pop()
        self.push(codegen.Entry("cmp", "i32", 1, op=op, a=a, b=b))

    def compare_jump64(self, op, a, b, target):
        """Jumps to target when a op b holds, for two i64 values in memory
        or constants: the highest words first."""
        def compare(index):
            self.emit(f"mov ax, {self.word(a, index)}")
            self.emit(f"cmp ax, {self.word(b, index)}")

        skip = self.new_label()
        if op in ("eq", "ne"):
            for index in range(4):
                compare(index)
                if index < 3:
                    self.emit(f"jne {target if op == 'ne' else skip}")
            self.emit(f"{'je' if op == 'eq' else 'jne'} {target}")
        else:
            true_jump, false_jump = {"lt_s": ("jl", "jg"), "le_s": ("jl", "jg"),
                                     "gt_s": ("jg", "jl"), "ge_s": ("jg", "jl")}.get(
                op, LOWER_WORDS[op[:2]])
            compare(3)
            self.emit(f"{true_jump} {target}")
            self.emit(f"{false_jump} {skip}")
            for index in (2, 1):
                compare(index)
                self.emit(f"{LOWER_WORDS[op[:2]][0]} {target}")
                self.emit(f"{LOWER_WORDS[op[:2]][1]} {skip}")
            compare(0)
            self.emit(f"{ {'lt': 'jb', 'le': 'jbe', 'gt': 'ja', 'ge': 'jae'}[op[:2]]} {target}")
        self.lines.append(f"{skip}:")

    # --- i64 arithmetic ------------------------------------------------------

    def i64_count(self, op):
        value = self.pop()
        position = len(self.stack)
        self.free_registers()
        address = self.i64_in_memory(value, position)
        self.save_local_registers()
        self.emit(f"lea si, [{address}]")
        self.emit(f"call runtime_{op}64")
        self.restore_local_registers()
        slot = self.slot(position)
        self.emit(f"mov [{slot}], ax")
        self.push(codegen.mem("i64", slot, 2, 7))

    def i64_shift(self, op):
        b = self.pop()
        a = self.pop()
        position = len(self.stack)
        self.free_registers()
        address = self.i64_in_memory(a, position)
        self.emit(f"mov cx, {self.word(b, 0)}")
        slot = self.slot(position)
        self.save_local_registers()
        self.emit(f"lea si, [{address}]")
        self.emit(f"lea bx, [{slot}]")
        self.emit(f"call {I64_SHIFTS[op]}")
        self.restore_local_registers()
        self.push(codegen.mem("i64", slot, 8, 64))

    def i64_divide(self, op):
        b = self.pop()
        a = self.pop()
        position = len(self.stack)
        self.free_registers()
        first = self.i64_in_memory(a, position)
        second = self.i64_in_memory(b, position + 1)
        slot = self.slot(position)
        self.save_local_registers()
        self.emit(f"lea si, [{first}]")
        self.emit(f"lea di, [{second}]")
        self.emit(f"lea bx, [{slot}]")
        self.emit(f"call {I64_DIVISION[op]}")
        self.restore_local_registers()
        self.push(codegen.mem("i64", slot, 8, 64))

    def i64_from_i32_signed(self):
        """i64.extend_i32_s."""
        value = self.pop()
        position = len(self.stack)
        self.free_registers()
        self.load(value, 32, "ax", "dx")
        self.store_signed64(position)

    def i64_extend(self, op):
        """i64.extend8_s, extend16_s, extend32_s: the low bits' sign above them."""
        value = self.pop()
        position = len(self.stack)
        self.free_registers()
        self.emit(f"mov ax, {self.word(value, 0)}")
        if op == "extend8_s":
            self.emit("cbw")
        if op == "extend32_s":
            self.emit(f"mov dx, {self.word(value, 1)}")
        else:
            self.emit("cwd")
        self.store_signed64(position)

    def store_signed64(self, position):
        """DX:AX, sign-extended, as the i64 at the stack position."""
        slot = self.slot(position)
        self.emit(f"mov [{slot}], ax")
        self.emit(f"mov [{slot}+2], dx")
        self.emit("mov ax, dx")
        self.emit("cwd")
        self.emit(f"mov [{slot}+4], dx")
        self.emit(f"mov [{slot}+6], dx")
        self.push(codegen.mem("i64", slot, 8, 64))

    def select64(self, first, second, condition):
        position = len(self.stack)
        slot = self.slot(position)
        self.store64(first, slot)
        keep = self.new_label()
        self.branch(condition, keep, when=True)
        self.store64(second, slot)
        self.label(keep)
        self.push(codegen.mem("i64", slot, 8, max(first.bits, second.bits)))

    # --- memory -------------------------------------------------------------

    def memory_size(self):
        self.push(codegen.const("i32", self.module.memory_pages[0]))

    def memory_grow(self):
        """The memory stays as it is: growth by 0 answers its size, any
        other -1 (a failure, which WebAssembly allows)."""
        delta = self.pop()
        self.free_registers()
        self.load(delta, 32, "ax", "dx")
        done = self.new_label()
        self.emit("or ax, dx")
        self.emit(f"mov ax, {self.module.memory_pages[0]}")
        self.emit("mov dx, 0")
        self.emit(f"jz {done}")
        self.emit("mov ax, -1")
        self.emit("mov dx, ax")
        self.lines.append(f"{done}:")
        self.push(codegen.reg(32))


# Last, so that either module may be imported first: codegen's
# FunctionTranslator takes this mix-in, whose methods use codegen's entries.
import codegen  # noqa: E402
