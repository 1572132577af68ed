"""Liveness and bounds: which writes of a local each read can see, and an
upper bound on the bits of every value a local holds.

In:  a Function of wasm_module (its body as decoded instructions) and a
     function giving an import's result bits.
Out: a LocalRanges, which names for every local.get and every local.set or
     local.tee (by the instruction's index in the body) its live range: the
     writes that reach a read, joined with every other write reaching a read
     they reach. Each range has its own bound on bits, from its own writes,
     so a local that clang reuses for a byte here and an address there is a
     byte here. Also which locals are read before any write (the prologue
     must zero those) and which are never more than a byte wide.

The bound of a write is the bound of the value written, computed from the
operands' bounds on a model of the operand stack; values that cross a block
boundary are taken as full width. Reads no write reaches (in code that
cannot run) get a full-width range of their own.
"""

MASK32 = 0xFFFFFFFF


def bit_length(value):
    return max(value.bit_length(), 0)


# Bounds on the result's bits, from the operands' bounds (a, b) and, for
# shifts and masks, the constant operand (c, or None).
def result_bits(op, a, b, c):
    if op == "add":
        return min(max(a, b) + 1, 32)
    if op == "mul":
        return min(a + b, 32)
    if op == "and":
        return min(a, b)
    if op in ("or", "xor"):
        return max(a, b)
    if op == "shl":
        return min(a + c, 32) if c is not None else 32
    if op == "shr_u":
        return max(a - c, 0) if c is not None else a
    if op == "shr_s":
        return max(a - c, 0) if c is not None and a < 32 else (a if a < 32 else 32)
    if op in ("div_u", "rem_u"):
        return a if op == "div_u" else min(a, b)
    if op in ("div_s", "rem_s"):
        return a if a < 32 and b < 32 else 32
    return 32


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
        (a, _), (b, c) = operands
        bound = result_bits(op, a, b, c & (width - 1) if c is not None else None)
        return min(bound, width) if bound < 32 or width == 32 else width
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

    def _bound(self):
        """Every range's bound: parameters are unknown, the other locals
        start at zero, and each write widens its range, until no bound
        changes."""
        params = len(self.function.params)
        self.bits = {}
        for local in range(len(self.types)):
            full = 32 if self.types[local] == "i32" else 64
            self.bits[self.entry_range[local]] = full if local < params else 0
        for index, key in self.range_of.items():
            if isinstance(key, tuple):
                self.bits[key] = 32 if self.types[self.range_local[key]] == "i32" else 64
            else:
                self.bits.setdefault(key, 0)
        while True:
            changed = False
            for key, value in self._written_values():
                if value > self.bits[key]:
                    self.bits[key] = value
                    changed = True
            if not changed:
                break
        self.local_bits = [0] * len(self.types)
        for key, local in self.range_local.items():
            self.local_bits[local] = max(self.local_bits[local], self.bits[key])
        for local, key in self.entry_range.items():
            self.local_bits[local] = max(self.local_bits[local], self.bits[key])

    def bits_at(self, index):
        """The bound of the range read or written by the instruction at index."""
        return self.bits[self.range_of[index]]

    def byte_local(self, local):
        """Every value of the local fits a byte: it is stored as one."""
        return self.local_bits[local] <= 8

    def needs_zero(self, local):
        """The prologue zeroes the local: its entry value is read, or only its
        low byte is ever written."""
        return local >= len(self.function.params) and \
            (local in self.entry_read or self.byte_local(local))

    def _written_values(self):
        stack = []
        blocks = []
        module = self.module
        for index, (name, immediate) in enumerate(self.function.body):
            if name == "i32.const":
                stack.append((bit_length(immediate), immediate))
            elif name == "i64.const":
                stack.append((bit_length(immediate), immediate))
            elif name == "local.get":
                stack.append((self.bits_at(index), None))
            elif name in ("local.set", "local.tee"):
                value = stack.pop() if stack else (64, None)
                yield self.range_of[index], value[0]
                if name == "local.tee":
                    stack.append(value)
            elif name in ("block", "loop", "if"):
                if name == "if" and stack:
                    stack.pop()
                blocks.append((len(stack), immediate))
                # Values from outside are not tracked across blocks.
            elif name == "end" or name == "else":
                if blocks:
                    height, results = blocks[-1]
                    if name == "end":
                        blocks.pop()
                    del stack[height:]
                    if name == "end":
                        stack += [(32 if t == "i32" else 64, None) for t in results]
                else:
                    stack = []
            elif name in ("br", "br_table", "return", "unreachable"):
                stack.append((64, None))  # after these nothing is reached
            else:
                pops, pushes = stack_effect(module, name, immediate)
                operands = [stack.pop() if stack else (64, None) for _ in range(pops)][::-1]
                if pushes is None:
                    continue
                if name in ("i32.wrap_i64",):
                    stack.append((min(operands[0][0], 32), None))
                elif name == "i64.extend_i32_u":
                    stack.append((operands[0][0], None))
                elif name.startswith("i32.") or name.startswith("i64."):
                    stack.append((operation_bits(name, operands), None))
                elif name == "select":
                    stack.append((max(operands[0][0], operands[1][0]), None))
                elif name == "call":
                    callee = module.functions[immediate]
                    if callee.results:
                        bound = 64 if callee.results[0] == "i64" else \
                            self.import_result_bits(callee)
                        stack.append((bound, None))
                else:
                    stack += [(64, None)] * pushes
