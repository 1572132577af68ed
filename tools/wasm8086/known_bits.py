"""What is known of each value's bits, and which of its bits are read: the
range analysis behind narrow code.

In:  a simplified ir.Function; the bits each import's result can have
     (import_bits: function index -> bits, 8 for a port or a far byte).
Out: a Facts object with, for each Temp,
     zero:  the bits known to be 0, one: the bits known to be 1 (a
            constant has every bit known);
     sign:  how many of its highest bits are known to equal each other
            (17 for an i32 that is a 16-bit value sign-extended);
     read:  the bits any reader looks at (only the low 16 bits of an
            address, only the low byte of a byte stored).
Known bits come forward from the operations to a fixed point over the
block parameters (a parameter knows what every way in agrees on); read
bits go backward. Code made from these may skip computing a word nothing
reads and use a known word as a constant, but it must compute every bit it
reads of a value in full: an `and` whose mask only clears bits known to be
0 may be a copy, so it reads those bits of its operand too.
"""

import ir

MASK = {"i32": 0xFFFFFFFF, "i64": 0xFFFFFFFFFFFFFFFF}
BITS = {"i32": 32, "i64": 64}


def low_bits(count):
    return (1 << count) - 1


def leading_zeros(zero, bits):
    count = 0
    for bit in reversed(range(bits)):
        if not zero >> bit & 1:
            break
        count += 1
    return count


def narrow_signed_division(facts, instr):
    """An i32 signed division of a 16-bit value by a 16-bit constant other
    than 0 and -1: one IDIV of DX:AX, its quotient and remainder in 16 bits."""
    if instr.op not in ("div_s", "rem_s") or instr.type != "i32":
        return False
    a, b = instr.args
    constant = facts.known(b, 0xFFFFFFFF)
    return constant is not None and constant not in (0, 0xFFFFFFFF) and \
        facts.fits_signed16(a) and facts.fits_signed16(b)


class Facts:
    def __init__(self):
        self.zero = {}
        self.one = {}
        self.sign = {}
        self.read = {}

    def known(self, temp, mask):
        """The value of temp's bits under mask when all are known, else None."""
        if (self.zero.get(temp, 0) | self.one.get(temp, 0)) & mask == mask:
            return self.one.get(temp, 0) & mask
        return None

    def word(self, temp, k):
        """Word k's value when known, else None."""
        value = self.known(temp, 0xFFFF << (16 * k))
        return None if value is None else value >> (16 * k)

    def below(self, temp):
        """An upper bound on the bits of the value as unsigned."""
        return BITS[temp.type] - leading_zeros(self.zero.get(temp, 0), BITS[temp.type])

    def reads_word(self, temp, k):
        return bool(self.read.get(temp, 0) >> (16 * k) & 0xFFFF)

    def fits_signed16(self, temp):
        return self.sign.get(temp, 1) >= BITS[temp.type] - 15


class Analysis:
    def __init__(self, function, import_bits, byte_argument, passed):
        self.function = function
        self.passed = passed
        self.import_bits = import_bits
        self.byte_argument = byte_argument
        self.facts = Facts()

    # --- forward: known bits ----------------------------------------------

    def transfer(self, instr):
        """(zero, one, sign) of an instruction's result."""
        f = self.facts
        t = instr.dest
        bits, mask = BITS[t.type], MASK[t.type]
        args = instr.args
        z = [f.zero.get(a, 0) for a in args]
        o = [f.one.get(a, 0) for a in args]
        s = [f.sign.get(a, 1) for a in args]
        op = instr.op
        unknown = (0, 0, 1)

        def upper_zero(count):
            """Every bit from count up is 0."""
            zero = mask & ~low_bits(count)
            return zero, 0, max(1, bits - count)

        if op == "const":
            value = instr.imm & mask
            return mask & ~value, value, self.sign_of_constant(value, bits)
        if op in ir.COMPARE or op == "eqz":
            return upper_zero(1)
        if op in ("clz", "ctz", "popcnt"):
            return upper_zero(7)
        if op == "and":
            return z[0] | z[1], o[0] & o[1], min(s)
        if op == "or":
            return z[0] & z[1], o[0] | o[1], min(s)
        if op == "xor":
            return (z[0] & z[1]) | (o[0] & o[1]), (z[0] & o[1]) | (o[0] & z[1]), min(s)
        if op == "add":
            lz = min(leading_zeros(z[0], bits), leading_zeros(z[1], bits))
            if lz >= 1:
                return upper_zero(bits - lz + 1)
            return 0, 0, max(1, min(s) - 1)
        if op == "sub":
            # No borrow when the least the first can be (its known 1 bits)
            # is at least the most the second can be (its bits not known 0):
            # then the difference is no more than the first.
            if mask & ~z[1] <= o[0]:
                return upper_zero(bits - leading_zeros(z[0], bits))
            return 0, 0, max(1, min(s) - 1)
        if op == "mul":
            width = (bits - leading_zeros(z[0], bits)) + (bits - leading_zeros(z[1], bits))
            if width < bits:
                return upper_zero(width)
            return unknown
        if op in ("shl", "shr_u", "shr_s", "rotl", "rotr"):
            count = f.known(args[1], mask)
            if count is None:
                if op == "shr_u" and leading_zeros(z[0], bits):
                    return upper_zero(bits - leading_zeros(z[0], bits))
                return unknown
            count %= bits
            if op == "shl":
                return (z[0] << count | low_bits(count)) & mask, (o[0] << count) & mask, 1
            if op == "shr_u":
                return (z[0] >> count) | (mask & ~(mask >> count)), o[0] >> count, \
                    max(1, count + 1) if count else s[0]
            if op == "shr_s":
                return self.arithmetic_shift(z[0], count, bits), \
                    self.arithmetic_shift(o[0], count, bits), min(bits, s[0] + count)
            return unknown
        if op in ("div_u", "rem_u"):
            if op == "div_u":
                return upper_zero(bits - leading_zeros(z[0], bits))
            return upper_zero(min(bits - leading_zeros(z[0], bits),
                                  bits - leading_zeros(z[1], bits)))
        if op == "div_s":
            return 0, 0, s[0]
        if op == "rem_s":
            return 0, 0, min(s[0], s[1])
        if op == "wrap":
            return z[0] & 0xFFFFFFFF, o[0] & 0xFFFFFFFF, max(1, min(32, s[0] - 32))
        if op == "extend_u":
            return z[0] | (MASK["i64"] & ~0xFFFFFFFF), o[0], 32 + leading_zeros(z[0], 32) \
                if leading_zeros(z[0], 32) else 32
        if op == "extend_s":
            sign_zero = z[0] >> 31 & 1
            sign_one = o[0] >> 31 & 1
            zero = z[0] | ((MASK["i64"] & ~0xFFFFFFFF) if sign_zero else 0)
            one = o[0] | ((MASK["i64"] & ~0xFFFFFFFF) if sign_one else 0)
            return zero, one, s[0] + 32
        if op in ("extend8_s", "extend16_s", "extend32_s"):
            width = int(op[6:8].rstrip("_"))
            return 0, 0, bits - width + 1
        if op == "select":
            return z[0] & z[1], o[0] & o[1], min(s[0], s[1])
        if op == "load":
            size, signed, _ = instr.imm
            if size * 8 >= bits:
                return unknown
            if signed:
                return 0, 0, bits - 8 * size + 1
            return upper_zero(8 * size)
        if op == "import":
            width = self.import_bits(instr.imm)
            return upper_zero(width) if width < bits else unknown
        if op == "memory_size":
            return upper_zero(1)
        return unknown

    # A loop counter's way back: the value passed is the parameter plus a
    # step, and the branch goes back only while it is below a constant.
    GOES_BACK_WHILE = {("ne", 0), ("lt_u", 0), ("le_u", 0), ("eq", 1), ("ge_u", 1), ("gt_u", 1)}

    def counter_bound(self, param, arg, edge, position):
        """The largest value a counter's way back passes, or None."""
        f = self.facts
        step_of = arg.definition
        if not isinstance(step_of, ir.Instr) or step_of.op != "add" or \
                step_of.args[0] is not param:
            return None
        step = f.known(step_of.args[1], MASK[param.type])
        if step is None or not 0 < step < 0x8000:
            return None
        terminator = edge.source.terminator
        if terminator is None or terminator.op != "branch":
            return None
        side = terminator.edges.index(edge)
        compare = terminator.args[0].definition
        if not isinstance(compare, ir.Instr) or (compare.op, side) not in self.GOES_BACK_WHILE \
                or compare.args[0] is not arg:
            return None
        limit = f.known(compare.args[1], MASK[param.type])
        if limit is None or limit >= 0x8000:
            return None
        if compare.op in ("ne", "eq"):
            # Counting up to the limit by the step reaches it exactly, from
            # every start the other ways in give.
            for other in param.definition.preds:
                if other is edge:
                    continue
                start = f.known(other.args[position], MASK[param.type])
                if start is None or start > limit or (limit - start) % step:
                    return None
            return limit - 1
        return limit if compare.op in ("le_u", "gt_u") else limit - 1

    @staticmethod
    def arithmetic_shift(known, count, bits):
        """Known bits shifted right, the top one copied in (as SAR does)."""
        mask = (1 << bits) - 1
        shifted = known >> count
        if known >> (bits - 1) & 1:
            shifted |= mask & ~(mask >> count)
        return shifted

    @staticmethod
    def sign_of_constant(value, bits):
        top = value >> (bits - 1) & 1
        count = 0
        for bit in reversed(range(bits)):
            if (value >> bit & 1) != top:
                break
            count += 1
        return count

    def forward(self):
        f = self.facts
        params = {}
        for block in self.function.blocks:
            for position, param in enumerate(block.params):
                params[param] = (block, position)
        # Parameters start knowing everything (nothing yet reaches them),
        # but the function's own, which know what every call passes.
        for param, (block, position) in params.items():
            if block is self.function.entry:
                f.zero[param], f.one[param], f.sign[param] = self.passed[position] \
                    if self.passed else (0, 0, 1)
            else:
                f.zero[param], f.one[param], f.sign[param] = MASK[param.type], \
                    MASK[param.type], BITS[param.type]
        order = ir.reverse_postorder(self.function)
        changed = True
        while changed:
            changed = False
            for block in order:
                if block is not self.function.entry:
                    for position, param in enumerate(block.params):
                        zero, one, sign = MASK[param.type], MASK[param.type], BITS[param.type]
                        for edge in block.preds:
                            arg = edge.args[position]
                            bound = self.counter_bound(param, arg, edge, position)
                            if bound is not None:
                                width = bound.bit_length()
                                zero &= MASK[param.type] & ~low_bits(width)
                                one &= 0
                                sign = min(sign, BITS[param.type] - width)
                                continue
                            zero &= f.zero.get(arg, 0)
                            one &= f.one.get(arg, 0)
                            sign = min(sign, f.sign.get(arg, 1))
                        if (zero, one, sign) != (f.zero[param], f.one[param], f.sign[param]):
                            f.zero[param], f.one[param], f.sign[param] = zero, one, sign
                            changed = True
                for instr in block.instrs:
                    if instr.dest is None:
                        continue
                    zero, one, sign = self.transfer(instr)
                    zero &= ~one
                    t = instr.dest
                    bits = BITS[t.type]
                    sign = max(sign, leading_zeros(zero, bits), leading_zeros(one, bits))
                    old = (f.zero.get(t), f.one.get(t), f.sign.get(t))
                    sign = max(1, min(sign, BITS[t.type]))
                    if old != (zero, one, sign):
                        f.zero[t], f.one[t], f.sign[t] = zero, one, sign
                        changed = True

    # --- backward: bits read -------------------------------------------------

    def reads_of(self, instr, demanded):
        """The bits of each operand an instruction reads, given the bits of
        its result read (demanded)."""
        f = self.facts
        op = instr.op
        args = instr.args
        whole = [MASK[a.type] for a in args]
        if op == "mul" and instr.type == "i32" and not demanded & ~0xFFFF and \
                all(f.below(a) <= 8 for a in args):
            return [0xFF, 0xFF]  # a product of bytes (selection.byte_product)
        if op in ("add", "sub", "mul"):
            upto = low_bits(demanded.bit_length())
            return [upto & MASK[a.type] for a in args]
        if op == "shl":
            count = f.known(args[1], MASK[args[1].type])
            if count is None:
                return whole
            count %= BITS[instr.type]
            return [demanded >> count, MASK[args[1].type]]
        if op in ("shr_u", "shr_s"):
            count = f.known(args[1], MASK[args[1].type])
            if count is None:
                return whole
            count %= BITS[instr.type]
            mask = MASK[instr.type]
            read = (demanded << count) & mask
            if op == "shr_s" and demanded & ~(mask >> count):
                read |= 1 << (BITS[instr.type] - 1)
            return [read, MASK[args[1].type]]
        if op == "and":
            # Bits the other operand clears are not read, unless known 0
            # (then the and may be a copy).
            return [demanded & (f.one.get(args[1], 0) | ~f.zero.get(args[1], 0) |
                                f.zero.get(args[0], 0)) & whole[0],
                    demanded & (f.one.get(args[0], 0) | ~f.zero.get(args[0], 0) |
                                f.zero.get(args[1], 0)) & whole[1]]
        if op in ("or", "xor"):
            return [demanded & whole[0], demanded & whole[1]]
        if op == "wrap":
            return [demanded & 0xFFFFFFFF]
        if op == "extend_u":
            return [demanded & 0xFFFFFFFF]
        if op == "extend_s":
            return [(demanded & 0xFFFFFFFF) | (0x80000000 if demanded >> 32 else 0)]
        if op in ("extend8_s", "extend16_s", "extend32_s"):
            width = int(op[6:8].rstrip("_"))
            read = demanded & low_bits(width)
            if demanded & ~low_bits(width):
                read |= 1 << (width - 1)
            return [read]
        if op == "select":
            return [demanded, demanded, MASK[args[2].type]]
        if op == "load":
            return [0xFFFF]  # the address: only the segment's offset counts
        if op == "store":
            size = instr.imm[0]
            return [0xFFFF, low_bits(8 * size)]
        if op == "import":
            # The platform's calls take 16-bit values (a port, a segment, an
            # offset), or an interrupt's four registers in an i64; a byte
            # written out is its low byte.
            return [0xFF if self.byte_argument(instr.imm, k) else
                    MASK["i64"] if a.type == "i64" else 0xFFFF for k, a in enumerate(args)]
        return whole

    def backward(self):
        f = self.facts
        read = f.read
        params = {}
        for block in self.function.blocks:
            for position, param in enumerate(block.params):
                params[param] = (block, position)
        changed = True
        while changed:
            changed = False
            for block in reversed(ir.reverse_postorder(self.function)):
                for instr in reversed(block.instrs):
                    if instr.dest is not None:
                        demanded = read.get(instr.dest, 0)
                        if not demanded and instr.op not in ir.EFFECTS:
                            continue
                    else:
                        demanded = 0
                    if instr.op in ir.TERMINATORS or instr.op in ("global_set", "call",
                                                                   "memory_grow"):
                        reads = [MASK[a.type] for a in instr.args]
                    elif narrow_signed_division(f, instr):
                        reads = [0xFFFF, MASK["i32"]]  # the dividend's sign word is not read
                    elif instr.op in ("div_s", "div_u", "rem_s", "rem_u"):
                        reads = [MASK[a.type] for a in instr.args]
                    else:
                        reads = self.reads_of(instr, demanded)
                    for arg, bits in zip(instr.args, reads):
                        if bits & ~read.get(arg, 0):
                            read[arg] = read.get(arg, 0) | bits
                            changed = True
                for param in block.params:
                    demanded = read.get(param, 0)
                    if not demanded:
                        continue
                    _, position = params[param]
                    for edge in block.preds:
                        arg = edge.args[position]
                        if demanded & ~read.get(arg, 0):
                            read[arg] = read.get(arg, 0) | demanded
                            changed = True
        # Results returned are read whole.

    def run(self):
        self.forward()
        for block in self.function.blocks:
            terminator = block.terminator
            if terminator is not None and terminator.op == "return":
                for arg in terminator.args:
                    self.facts.read[arg] = MASK[arg.type]
        self.backward()
        return self.facts


def analyse(function, import_bits, byte_argument, passed=None):
    """import_bits(index): the bits an import's result has; byte_argument(
    index, k): whether the import reads only argument k's low byte; passed:
    (zero, one, sign) of each parameter as every call passes it, or None."""
    return Analysis(function, import_bits, byte_argument, passed).run()


def arguments_passed(function, facts):
    """function index -> [(zero, one, sign) of each argument] of every call
    the function makes, the calls of one callee met."""
    passed = {}
    for block in function.blocks:
        for instr in block.instrs:
            if instr.op != "call":
                continue
            known = [(facts.zero.get(a, 0), facts.one.get(a, 0), facts.sign.get(a, 1))
                     for a in instr.args]
            if instr.imm in passed:
                known = [(z1 & z2, o1 & o2, min(s1, s2)) for (z1, o1, s1), (z2, o2, s2)
                         in zip(passed[instr.imm], known)]
            passed[instr.imm] = known
    return passed
