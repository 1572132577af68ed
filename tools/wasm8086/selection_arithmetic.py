"""Instruction selection, the arithmetic: sums, bitwise operations,
products, shifts and rotations, divisions, counts, conversions and select,
a word at a time (selection.py's Selector takes these as a mix-in and gives
them its output and its words)."""

import known_bits
from machine import ALL, D, U, UD, VReg, WORDS

I32_DIVISION = {"div_u": "runtime_divide_unsigned", "rem_u": "runtime_remainder_unsigned",
                "div_s": "runtime_divide_signed", "rem_s": "runtime_remainder_signed"}
I64_DIVISION = {"div_u": "runtime_divide64_unsigned", "rem_u": "runtime_remainder64_unsigned",
                "div_s": "runtime_divide64_signed", "rem_s": "runtime_remainder64_signed"}
I64_SHIFTS = {"shl": "runtime_shift_left64", "shr_u": "runtime_shift_right64",
              "shr_s": "runtime_shift_right_signed64", "rotl": "runtime_rotate_left64",
              "rotr": "runtime_rotate_right64"}


def byte_product(facts, instr):
    """A product of two bytes of which only 16 bits are read: one MUL of
    bytes (known_bits.py reads only the operands' low bytes for it)."""
    return instr.type == "i32" and not facts.read.get(instr.dest, 0) & ~0xFFFF and \
        all(facts.below(a) <= 8 for a in instr.args)


class ArithmeticSelection:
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
