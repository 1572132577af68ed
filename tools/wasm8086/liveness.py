"""Liveness and bounds: which writes of a local each read can see, and an
upper bound on the bits of every value a local holds.

In:  a Function of wasm_module (its body as decoded instructions), a
     function giving an import's result bits, and the module.
Out: a LocalRanges, which names for every local.get and every local.set or
     local.tee (by the instruction's index in the body) its live range: the
     writes that reach a read, joined with every other write reaching a read
     they reach. Each range has its own bound on bits, from its own writes,
     so a local that clang reuses for a byte here and an address there is a
     byte here. Also the bound of each instruction's result, which locals
     are read before any write (the prologue must zero those) and which are
     never more than a byte wide.

A write's bound is the bound of the value written, computed from the
operands' bounds on a model of the operand stack; values that cross a block
boundary are taken as full width. Two things narrow it: a range whose
readers look only at its low bits (an address 16, a byte store 8, a sum as
many as its own readers) is kept that wide, and a loop counter tested by
the br_if that ends its loop is bounded by that test. Reads no write
reaches (in code that cannot run) get a full-width range of their own.
"""

MASK32 = 0xFFFFFFFF


def bit_length(value):
    return max(value.bit_length(), 0)


# Bounds on the result's bits, from the operands' bounds (a, b), for shifts
# and masks the constant operand (c, or None) and for a difference the
# constant it is taken from (minuend, or None); width is the type's.
def result_bits(op, a, b, c, width=32, minuend=None):
    if op == "add":
        return min(max(a, b) + 1, width)
    if op == "sub":
        # A constant less something smaller stays within the constant.
        if minuend is not None and b < width and (1 << b) <= minuend:
            return bit_length(minuend)
        return width
    if op == "mul":
        return min(a + b, width)
    if op == "and":
        return min(a, b)
    if op in ("or", "xor"):
        return max(a, b)
    if op == "shl":
        return min(a + c, width) if c is not None else width
    if op == "shr_u":
        return max(a - c, 0) if c is not None else a
    if op == "shr_s":
        return max(a - c, 0) if c is not None and a < width else (a if a < width else width)
    if op in ("div_u", "rem_u"):
        return a if op == "div_u" else min(a, b)
    if op in ("div_s", "rem_s"):
        return a if a < width and b < width else width
    return width


def stack_effect(module, name, immediate):
    """Operands popped and results pushed (None: nothing) by an instruction."""
    if name == "call":
        callee = module.functions[immediate]
        return len(callee.params), (len(callee.results) or None)
    if name == "drop":
        return 1, None
    if name == "select":
        return 3, 1
    if name in ("br_if",):
        return 1, None
    if name == "global.get":
        return 0, 1
    if name == "global.set":
        return 1, None
    if name == "nop":
        return 0, None
    if name == "memory.size":
        return 0, 1
    if name == "memory.grow":
        return 1, 1
    ty, _, op = name.partition(".")
    if op.startswith("store"):
        return 2, None
    if op.startswith("load") or op in ("eqz", "clz", "ctz", "popcnt") or "_i" in op or \
            op.startswith("extend"):
        return 1, 1
    return 2, 1


def operation_bits(name, operands):
    ty, op = name.split(".")
    width = 32 if ty == "i32" else 64
    if op in ("eqz", "eq", "ne") or op[:2] in ("lt", "gt", "le", "ge"):
        return 1
    if op == "load8_u":
        return 8
    if op == "load16_u":
        return 16
    if op.startswith("load"):
        return width
    if len(operands) == 2:
        (a, minuend), (b, c) = operands
        return result_bits(op, a, b, c & (width - 1) if c is not None else None, width,
                           minuend)
    return width


def control_successors(body):
    """Each instruction's successors (indices; len(body) is the function's end)."""
    end = len(body)
    frames = [("function", end, None)]  # (kind, end index, loop start)
    matching = {}
    opened = []
    for index, (name, _) in enumerate(body):
        if name in ("block", "loop", "if"):
            opened.append(index)
        elif name == "else":
            matching.setdefault(opened[-1], {})["else"] = index
        elif name == "end" and opened:
            matching.setdefault(opened.pop(), {})["end"] = index
    successors = []
    for index, (name, immediate) in enumerate(body):
        following = [index + 1]
        if name in ("block", "loop", "if"):
            frames.append((name, matching[index]["end"], index + 1))
            if name == "if":
                other = matching[index].get("else")
                following.append(other + 1 if other is not None else matching[index]["end"])
        elif name == "else":
            following = [frames[-1][1]]
        elif name == "end":
            if len(frames) > 1:
                frames.pop()

        def target(depth):
            kind, block_end, loop_start = frames[-1 - depth]
            return loop_start if kind == "loop" else block_end

        if name == "br":
            following = [target(immediate)]
        elif name == "br_if":
            following.append(target(immediate))
        elif name == "br_table":
            targets, default = immediate
            following = [target(depth) for depth in targets + [default]]
        elif name in ("return", "unreachable"):
            following = []
        successors.append(following)
    return successors


class LocalRanges:
    def __init__(self, function, import_result_bits, module):
        self.function = function
        self.module = module
        self.import_result_bits = import_result_bits
        self.types = function.params + function.locals
        self.loop_bounds = {}  # range -> bound of a loop counter's values
        self._join_writes()
        self._bound()

    def _join_writes(self):
        body = self.function.body
        count = len(self.types)
        # Definitions: one at the entry per local (the parameter's value or
        # zero), then each local.set and local.tee.
        definitions = list(range(count))  # definition -> local
        at = {}
        for index, (name, immediate) in enumerate(body):
            if name in ("local.set", "local.tee"):
                at[index] = len(definitions)
                definitions.append(immediate)
        of_local = [0] * count
        for definition, local in enumerate(definitions):
            of_local[local] |= 1 << definition
        successors = control_successors(body)
        reaching = [0] * (len(body) + 1)
        reaching[0] = (1 << count) - 1
        reached = {0}
        work = [0]
        while work:
            index = work.pop()
            if index >= len(body):
                continue
            state = reaching[index]
            name, immediate = body[index]
            if index in at:
                state = (state & ~of_local[immediate]) | (1 << at[index])
            for following in successors[index]:
                merged = reaching[following] | state
                if merged != reaching[following] or following not in reached:
                    reaching[following] = merged
                    reached.add(following)
                    work.append(following)
        parent = list(range(len(definitions)))

        def find(x):
            while parent[x] != x:
                parent[x] = parent[parent[x]]
                x = parent[x]
            return x

        use_definitions = {}
        for index, (name, immediate) in enumerate(body):
            if name == "local.get":
                bits = reaching[index] & of_local[immediate]
                members = [d for d in range(len(definitions)) if bits >> d & 1]
                use_definitions[index] = members
                for other in members[1:]:
                    parent[find(other)] = find(members[0])
        self.range_of = {}  # body index -> range
        self.range_local = {}  # range -> local
        self.entry_read = set()  # locals whose value at entry is read
        for index, members in use_definitions.items():
            local = body[index][1]
            if members:
                self.range_of[index] = find(members[0])
                if any(d < count for d in members):
                    self.entry_read.add(local)
            else:
                self.range_of[index] = ("unreached", index)
            self.range_local[self.range_of[index]] = local
        for index, definition in at.items():
            self.range_of[index] = find(definition)
            self.range_local[self.range_of[index]] = body[index][1]
        self.entry_range = {local: find(local) for local in range(count)}
        self._count_loops(reaching, of_local, at, find)

    def _count_loops(self, reaching, of_local, at, find):
        """Loop counters: a range written only with constants and by
        `x + 1` tested `!= N` (or `x + k` tested `< N`, unsigned) by the
        br_if that ends its loop, where only constants below N enter the
        loop (not the counter's own last value, from a loop around). Its
        values never pass N (N - 1 + k), whatever the widening of `x + 1`
        alone would say."""
        body = self.function.body
        params = len(self.function.params)
        opener = {}
        opened = []
        for index, (name, _) in enumerate(body):
            if name in ("block", "loop", "if"):
                opened.append(index)
            elif name == "end" and opened:
                opener[index] = opened.pop()
        constant_of = {}  # definition -> the constant it writes
        for local in range(params, len(self.types)):
            constant_of[local] = 0  # a local starts at zero
        for index, definition in at.items():
            if index > 0 and body[index - 1][0] == "i32.const":
                constant_of[definition] = body[index - 1][1]
        members = {}
        for definition in range(len(self.types) + len(at)):
            members.setdefault(find(definition), []).append(definition)
        for index, definition in at.items():
            name, local = body[index]
            if name != "local.tee" or index < 3 or index + 4 >= len(body) or \
                    self.types[local] != "i32":
                continue
            step = body[index - 2]
            test = body[index + 2][0]
            if body[index - 1][0] != "i32.add" or step[0] != "i32.const" or \
                    body[index - 3] != ("local.get", local) or \
                    self.range_of.get(index - 3) != find(definition) or \
                    body[index + 1][0] != "i32.const" or test not in ("i32.ne", "i32.lt_u") or \
                    body[index + 3] != ("br_if", 0) or body[index + 4][0] != "end" or \
                    body[opener.get(index + 4, index)][0] != "loop":
                continue
            limit, k = body[index + 1][1], step[1]
            if not 1 <= k <= 0xFFFF or test == "i32.ne" and k != 1:
                continue
            key = find(definition)
            others = [d for d in members.get(key, []) if d != definition]
            if any(d not in constant_of for d in others):
                continue  # a write of something else
            loop = opener[index + 4]
            if reaching[loop] >> definition & 1:
                continue  # the loop may start again from where it ended
            entering = [d for d in others if (reaching[loop] & of_local[local]) >> d & 1]
            if any(constant_of[d] >= limit for d in entering):
                continue
            highest = max([constant_of[d] for d in others] + [limit - 1 + k])
            if highest < 1 << 32:  # no sum wraps
                self.loop_bounds[key] = bit_length(highest)

    def _bound(self):
        """Every range's bound. Backwards first: how many low bits of each
        value any user looks at (an address 16, a byte store 8, a sum as
        many as its own users; a comparison all). A range whose reads need
        only its low 16 bits is kept in 16, whatever its writes carry.
        Then forwards: parameters are unknown, the other locals start at
        zero, and each write widens its range, up to what is needed, until
        no bound changes."""
        self._value_graph()
        params = len(self.function.params)
        keys = set(self.range_of.values()) | set(self.entry_range.values())
        demand = {key: 0 for key in keys}
        value_demand = [0] * len(self.values)
        changed = True
        while changed:
            changed = False
            for value in reversed(range(len(self.values))):
                name, immediate, operands, index = self.values[value]
                wanted = value_demand[value]
                if name == "local.get":
                    key = self.range_of[index]
                    if wanted > demand[key]:
                        demand[key] = wanted
                        changed = True
                    continue
                if name in ("local.set", "local.tee"):
                    key = self.range_of[index]
                    if name == "local.tee" and wanted > demand[key]:
                        demand[key] = wanted
                        changed = True
                    wanted = demand[key]
                needs = self._operand_demand(name, immediate, operands, wanted)
                for operand, need in zip(operands, needs):
                    if operand is not None and need > value_demand[operand]:
                        value_demand[operand] = need
                        changed = True
        self.bits = {}
        for local in range(len(self.types)):
            full = 32 if self.types[local] == "i32" else 64
            self.bits[self.entry_range[local]] = full if local < params else 0
        for key in keys:
            self.bits.setdefault(key, 0)
            if isinstance(key, tuple):
                self.bits[key] = 32 if self.types[self.range_local[key]] == "i32" else 64
        for key in keys:
            self.bits[key] = min(self.bits[key], demand[key], self.loop_bounds.get(key, 64))
        value_bits = [(64, None)] * len(self.values)
        changed = True
        while changed:
            changed = False
            for value, (name, immediate, operands, index) in enumerate(self.values):
                operand_bits = [value_bits[o] if o is not None else (64, None) for o in operands]
                if name in ("local.set", "local.tee"):
                    key = self.range_of[index]
                    bound = min(operand_bits[0][0], demand[key], self.loop_bounds.get(key, 64))
                    if bound > self.bits[key]:
                        self.bits[key] = bound
                        changed = True
                    value_bits[value] = operand_bits[0]
                    continue
                bound = self._value_bits(name, immediate, operand_bits, index)
                if bound != value_bits[value]:
                    value_bits[value] = bound
                    changed = True
        self.value_bits = value_bits
        self.local_bits = [0] * len(self.types)
        for key, local in self.range_local.items():
            self.local_bits[local] = max(self.local_bits[local], self.bits[key])
        for local, key in self.entry_range.items():
            self.local_bits[local] = max(self.local_bits[local], self.bits[key])

    def result_bits_at(self, index):
        """The bound of the value the instruction at index pushes (64: none)."""
        value = self.result_of.get(index)
        return self.value_bits[value][0] if value is not None else 64

    def bits_at(self, index):
        """The bound of the range read or written by the instruction at index."""
        return self.bits[self.range_of[index]]

    def byte_local(self, local):
        """Every value of the local fits a byte: it is stored as one, over
        the zeroes of the prologue. Not a parameter: its bytes above the
        first hold what the caller passed, read back with the word."""
        return local >= len(self.function.params) and self.local_bits[local] <= 8

    def needs_zero(self, local):
        """The prologue zeroes the local: its entry value is read, or only its
        low byte is ever written."""
        return local >= len(self.function.params) and \
            (local in self.entry_read or self.byte_local(local))

    # Bits of an import's operands that its expansion uses.
    IMPORT_DEMAND = {
        "PortIn": [16], "PortOut": [16, 8], "FarRead": [16, 16], "FarWrite": [16, 16, 8],
        "RepMovsb": [16, 16, 16], "RepStosb": [16, 8, 16], "HookBreakAt": [16],
    }

    def _operand_demand(self, name, immediate, operands, wanted):
        """The low bits of each operand that a result's `wanted` low bits need."""
        count = len(operands)
        if name in ("local.set", "local.tee", "select"):
            return [wanted, wanted, 64][:count]
        if name == "drop":
            return [0]
        if name == "call":
            callee = self.module.functions[immediate]
            if callee.imported and callee.import_name in self.IMPORT_DEMAND:
                demand = self.IMPORT_DEMAND[callee.import_name]
                if len(demand) == count:
                    return demand
            return [64] * count
        ty, _, op = name.partition(".")
        if op.startswith("load"):
            return [16]
        if op.startswith("store"):
            width = {"store8": 8, "store16": 16, "store32": 32}.get(op, 32 if ty == "i32" else 64)
            return [16, width]
        if op in ("add", "sub", "mul", "or", "xor"):
            return [wanted, wanted]
        if op == "and":
            needs = [wanted, wanted]
            for side in (0, 1):
                constant = self.constants.get(operands[1 - side])
                if constant is not None:
                    needs[side] = min(wanted, bit_length(constant))
            return needs
        if op == "shl":
            return [wanted, 64]
        if op == "wrap_i64":
            return [min(wanted, 32)]
        if op == "extend_i32_u":
            return [min(wanted, 32)]
        if op in ("extend8_s", "extend16_s", "extend32_s"):
            return [int(op[6:-2]) if wanted else 0]
        return [64] * count

    def _value_bits(self, name, immediate, operands, index):
        if name in ("i32.const", "i64.const"):
            return bit_length(immediate), immediate
        if name == "local.get":
            return self.bits_at(index), None
        if name in ("i32.wrap_i64",):
            return min(operands[0][0], 32), None
        if name == "i64.extend_i32_u":
            return operands[0][0], None
        if name.startswith("i32.") or name.startswith("i64."):
            return operation_bits(name, operands), None
        if name == "select":
            return max(operands[0][0], operands[1][0]), None
        if name == "call":
            callee = self.module.functions[immediate]
            if callee.results:
                bound = 64 if callee.results[0] == "i64" else self.import_result_bits(callee)
                return bound, None
        return 64, None

    def _value_graph(self):
        """The values of the body on a model of the operand stack: (name,
        immediate, operand values, body index); a write is a value too.
        Values that leave the model (block results, branch operands) are
        taken as wholly used."""
        self.values = []
        self.result_of = {}  # body index -> the value it pushes
        self.constants = {}
        stack = []
        blocks = []
        module = self.module

        def new(name, immediate, operands, index):
            self.values.append((name, immediate, operands, index))
            return len(self.values) - 1

        def use_all(values):
            """Values used whole by something the model does not follow."""
            for value in values:
                new("whole", None, [value], -1)

        for index, (name, immediate) in enumerate(self.function.body):
            if name in ("i32.const", "i64.const"):
                value = new(name, immediate, [], index)
                self.constants[value] = immediate
                stack.append(value)
            elif name == "local.get":
                stack.append(new(name, immediate, [], index))
                self.result_of[index] = stack[-1]
            elif name in ("local.set", "local.tee"):
                operand = stack.pop() if stack else None
                value = new(name, immediate, [operand], index)
                if name == "local.tee":
                    stack.append(value)
            elif name in ("block", "loop", "if"):
                if name == "if" and stack:
                    use_all([stack.pop()])
                blocks.append((len(stack), immediate))
            elif name == "end" or name == "else":
                if blocks:
                    height, results = blocks[-1]
                    if name == "end":
                        blocks.pop()
                    use_all(stack[height:])
                    del stack[height:]
                    if name == "end":
                        stack += [new("unknown", None, [], index) for _ in results]
                else:
                    use_all(stack)
                    stack = []
            elif name in ("br", "br_table", "return", "unreachable"):
                use_all(stack)
                stack.append(new("unknown", None, [], index))  # nothing after is reached
            else:
                if name == "br_if":
                    use_all(stack)  # the target's results, if any
                pops, pushes = stack_effect(module, name, immediate)
                operands = [stack.pop() if stack else None for _ in range(pops)][::-1]
                value = new(name, immediate, operands, index)
                if pushes is not None:
                    self.result_of[index] = value
                    stack += [value] + [new("unknown", None, [], index)
                                        for _ in range(pushes - 1)]
