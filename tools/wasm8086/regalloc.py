"""Register allocation: the virtual registers of selection.py's code given AX,
BX, CX, DX, SI and DI, by graph colouring with precoloured registers.

In:  the MBlocks of one function.
Out: the same instructions with their templates filled in: each operand a
     register, or, for a virtual register spilled, its frame word (the
     caller's push for a parameter's, else a slot below BP). Returns the
     lines and the bytes of slots used.

The steps (as in Chaitin and Briggs): liveness per instruction; an
interference graph, whose nodes are the virtual registers and the six
registers (an instruction's clobbers interfere with what lives across it, a
class limits the registers a node may take); moves coalesced where the two
sides do not interfere and the joint node stays colourable (Briggs's test);
colouring in the order simplification gives, a copy's partner's register
preferred; the nodes left uncoloured spilled whole. A spilled value is a
memory operand where its instruction takes one, else it is loaded into a
register no live value holds there (pushed and popped around, where there
is none).
"""

from machine import BYTE_NAMES, CLASSES, WORD_REGISTERS


class Allocation:
    def __init__(self, blocks, frame_bytes):
        self.blocks = blocks
        self.frame_base = frame_bytes  # the frame words below BP already taken
        self.parent = {}
        self.allowed = {}
        self.edges = {}
        self.cost = {}
        self.color = {}
        self.slot = {}
        self.slot_bytes = 0

    # --- union-find over coalesced vregs ----------------------------------------

    def find(self, v):
        while self.parent.get(v, v) is not v:
            v = self.parent[v]
        return v

    # --- liveness -------------------------------------------------------------

    def liveness(self):
        live_in = {b: set() for b in self.blocks}
        changed = True
        while changed:
            changed = False
            for block in reversed(self.blocks):
                live = set()
                for instr in reversed(block.instrs):
                    for target in instr.targets:
                        live |= live_in[target]
                    live -= {self.find(v) for v in instr.defs()}
                    live |= {self.find(v) for v in instr.uses()}
                if live != live_in[block]:
                    live_in[block] = live
                    changed = True
        return live_in

    def live_after_each(self, live_in):
        """(instr, live after it) for every instruction, block by block."""
        result = []
        for block in self.blocks:
            live = set()
            entries = []
            for instr in reversed(block.instrs):
                for target in instr.targets:
                    live |= live_in[target]
                entries.append((instr, set(live)))
                live -= {self.find(v) for v in instr.defs()}
                live |= {self.find(v) for v in instr.uses()}
            result.append((block, entries[::-1]))
        return result

    # --- the graph ----------------------------------------------------------------

    def add_edge(self, a, b):
        if a is b:
            return
        self.edges.setdefault(a, set()).add(b)
        self.edges.setdefault(b, set()).add(a)

    def build(self):
        self.edges = {}
        self.allowed = {}
        self.cost = {}
        live_in = self.liveness()
        self.live = self.live_after_each(live_in)
        for block, entries in self.live:
            weight = 10 ** min(block.loop_depth, 4)
            for instr, after in entries:
                defs = [self.find(v) for v in instr.defs()]
                uses = [self.find(v) for v in instr.uses()]
                source = uses[0] if instr.copy and uses else None
                for operand in instr.operands:
                    v = self.find(operand.vreg)
                    self.allowed[v] = self.allowed.get(v, CLASSES["r"]) & CLASSES[operand.cls]
                    self.cost[v] = self.cost.get(v, 0) + weight
                    self.edges.setdefault(v, set())
                for d in defs:
                    for x in after:
                        if x is not d and x is not source:
                            self.add_edge(d, x)
                    for other in defs:
                        self.add_edge(d, other)
                for operand in instr.operands:
                    if operand.define and operand.early:
                        for u in uses:
                            self.add_edge(self.find(operand.vreg), u)
                for register in instr.clobbers:
                    for x in after:
                        if x not in defs:
                            self.add_edge(x, register)

    def colors_forbidden(self, v):
        return {n for n in self.edges.get(v, ()) if isinstance(n, str)}

    def choices(self, v):
        return self.allowed.get(v, CLASSES["r"]) - self.colors_forbidden(v)

    # --- coalescing ---------------------------------------------------------------

    def coalesce(self):
        moves = []
        for block in self.blocks:
            for instr in block.instrs:
                if instr.copy and len(instr.defs()) == 1 and len(instr.uses()) == 1:
                    moves.append((block.loop_depth, instr.defs()[0], instr.uses()[0]))
        moves.sort(key=lambda move: -move[0])
        self.partners = {}
        for _, d, s in moves:
            a, b = self.find(d), self.find(s)
            if a is b:
                continue
            self.partners.setdefault(a, set()).add(b)
            self.partners.setdefault(b, set()).add(a)
            if b in self.edges.get(a, ()):
                continue
            joint = self.choices(a) & self.choices(b)
            if not joint:
                continue
            neighbors = (self.edges.get(a, set()) | self.edges.get(b, set())) - {a, b}
            significant = [n for n in neighbors if isinstance(n, str) or
                           len(self.edges.get(n, ())) >= len(joint)]
            if len(joint) > 1 and len(significant) >= len(joint):
                continue
            if len(joint) == 1 and any(not isinstance(n, str) and self.choices(n) == joint
                                       for n in neighbors):
                continue  # two values that must both be in that register
            # Merge b into a.
            self.parent[b] = a
            for n in self.edges.pop(b, set()):
                self.edges[n].discard(b)
                self.add_edge(a, n)
            self.allowed[a] = self.allowed.get(a, CLASSES["r"]) & self.allowed.pop(b, CLASSES["r"])
            self.cost[a] = self.cost.get(a, 0) + self.cost.pop(b, 0)
            if a in self.edges:
                self.edges[a].discard(a)

    # --- colouring ----------------------------------------------------------------

    def colour(self):
        nodes = [v for v in self.edges if not isinstance(v, str)]
        degree = {v: len([n for n in self.edges[v] if not isinstance(n, str)]) for v in nodes}
        remaining = set(nodes)
        stack = []
        while remaining:
            easy = [v for v in remaining if degree[v] < len(self.choices(v))]
            if easy:
                v = min(easy, key=lambda n: (len(self.choices(n)) > 1, degree[n]))
                # Nodes with one choice go last onto the stack: coloured first.
            else:
                v = min(remaining, key=lambda n: (len(self.choices(n)) == 1,
                                                  self.cost.get(n, 0) / (degree[n] + 1)))
            remaining.discard(v)
            stack.append(v)
            for n in self.edges[v]:
                if n in remaining:
                    degree[n] -= 1
        # Nodes with a single choice first, then in simplification order.
        order = [v for v in reversed(stack) if len(self.choices(v)) == 1] + \
                [v for v in reversed(stack) if len(self.choices(v)) != 1]
        for v in order:
            taken = {self.color[n] for n in self.edges[v] if n in self.color}
            free = [r for r in WORD_REGISTERS if r in self.choices(v) and r not in taken]
            if not free:
                continue  # spilled
            preferred = [self.color[p] for p in self.partners.get(v, ()) if
                         self.find(p) in self.color and self.color[self.find(p)] in free]
            self.color[v] = preferred[0] if preferred else free[0] if len(free) == 1 else \
                self.least_constrained(free)

    @staticmethod
    def least_constrained(free):
        """SI and DI first, BX next: AX to DX are the ones the 8086's own
        instructions ask for."""
        for register in ("si", "di", "bx", "cx", "dx", "ax"):
            if register in free:
                return register
        return free[0]

    # --- rewriting ------------------------------------------------------------------

    def location(self, v):
        v = self.find(v)
        if v in self.color:
            return self.color[v]
        if v not in self.slot:
            if v.home is not None:
                self.slot[v] = v.home
            else:
                self.slot_bytes += 2
                self.slot[v] = f"bp-{self.frame_base + self.slot_bytes}"
        return None

    def rewrite(self):
        lines_by_block = []
        for block, entries in self.live:
            lines = []
            self.holding = {}  # register -> the slot whose value it still holds
            for instr, after in entries:
                lines += self.rewrite_instr(instr, after)
            lines_by_block.append((block, lines))
        return lines_by_block

    @staticmethod
    def joins_paths(instr):
        """A label within the block (a select's or a compare's) is a way in
        from elsewhere: what the registers hold is not known there."""
        return any(line.strip().endswith(":") for line in instr.text.split("\n"))

    def holder(self, slot, cls, unavailable):
        """A free register of the class that holds the slot's value already
        (loaded or stored since the block began, and written by nothing
        since): the load is not needed again."""
        for register in WORD_REGISTERS:
            if self.holding.get(register) == slot and register in CLASSES[cls] and \
                    register not in unavailable:
                return register
        return None

    def rewrite_instr(self, instr, after):
        labelled = self.joins_paths(instr)
        if labelled:
            self.holding = {}
        busy = {self.color[v] for v in after if v in self.color}
        operand_registers = set()
        for operand in instr.operands:
            v = self.find(operand.vreg)
            if v in self.color:
                operand_registers.add(self.color[v])
                busy.add(self.color[v])
        busy |= instr.clobbers
        names = []
        before, behind = [], []
        memory_used = "[" in instr.text.replace("{", "")
        if instr.copy:
            memory_used = False
        scratch_of = {}
        pushed = []
        written = set(instr.clobbers)  # registers the instruction changes
        slots_written = set()
        for operand in instr.operands:
            v = self.find(operand.vreg)
            register = self.color.get(v)
            if register is None:
                self.location(v)
                slot = self.slot[v]
                defined = any(o.define and self.find(o.vreg) is v for o in instr.operands)
                pure_def = not any(o.use and self.find(o.vreg) is v for o in instr.operands)
                if defined:
                    slots_written.add(slot)
                held = None if pure_def or v in scratch_of else self.holder(slot, operand.cls,
                                                                              busy)
                if v in scratch_of:
                    register = scratch_of[v]
                elif held and not (instr.copy and defined):
                    register = held
                    busy.add(register)
                    operand_registers.add(register)
                    scratch_of[v] = register
                    if defined:
                        written.add(register)
                        behind.append(f"mov [{slot}], {register}")
                elif operand.memory and not memory_used or instr.copy and not memory_used:
                    names.append(("memory", slot))
                    memory_used = True
                    continue
                else:
                    live_after = {self.color[x] for x in after if x in self.color}
                    def_registers = {self.color[self.find(o.vreg)] for o in instr.operands
                                     if o.define and self.find(o.vreg) in self.color}
                    unavailable = (live_after | def_registers) if pure_def else busy
                    free = [r for r in WORD_REGISTERS if r in CLASSES[operand.cls] and
                            r not in unavailable]
                    if free:
                        register = Allocation.least_constrained(free)
                    else:
                        spare = [r for r in WORD_REGISTERS if r in CLASSES[operand.cls] and
                                 r not in operand_registers and r not in instr.clobbers]
                        if not spare:
                            raise AssertionError(f"no register for a spilled operand of {instr!r}")
                        register = spare[0]
                        pushed.append(register)
                    busy.add(register)
                    operand_registers.add(register)
                    scratch_of[v] = register
                    if not pure_def:
                        before.append(f"mov {register}, [{slot}]")
                    if defined:
                        behind.append(f"mov [{slot}], {register}")
                    if register not in pushed:
                        written.add(register)
            elif operand.define:
                written.add(register)
            names.append(("register", register))
        try:
            text = self.fill(instr.text, names)
        except IndexError:
            raise AssertionError(f"operands missing in {instr!r}")
        if instr.kind == "param":
            register = names[0][1] if names[0][0] == "register" else None
            if register:
                text = f"mov {register}, [{instr.operands[0].vreg.home}]"
            else:
                text = ""
        if instr.copy:
            parts = text.split(",")
            if len(parts) == 2 and parts[0].split()[-1] == parts[1].strip():
                text = ""
        self.note_holdings(scratch_of, pushed, written, slots_written)
        if labelled:
            self.holding = {}
        out = [f"push {r}" for r in pushed] + before
        out += [line for line in text.split("\n") if line.strip()]
        out += behind + [f"pop {r}" for r in reversed(pushed)]
        return [(instr, line) for line in out]

    def note_holdings(self, scratch_of, pushed, written, slots_written):
        """After an instruction: what it wrote holds no slot's value any more;
        a register it loaded a slot into or stored one from holds that
        slot's (one pushed around the instruction is back as it was)."""
        for register in written:
            self.holding.pop(register, None)
        for register, slot in list(self.holding.items()):
            if slot in slots_written:
                del self.holding[register]
        for v, register in scratch_of.items():
            if register not in pushed:
                self.holding[register] = self.slot[v]

    @staticmethod
    def fill(template, names):
        def name(k, part):
            kind, value = names[k]
            if kind == "memory":
                return {"": f"word [{value}]", "l": f"byte [{value}]",
                        "h": f"byte [{value}+1]"}[part]
            if part:
                return BYTE_NAMES[value][0 if part == "l" else 1]
            return value

        out = []
        position = 0
        while position < len(template):
            c = template[position]
            if c == "{":
                end = template.index("}", position)
                number = int(template[position + 1:end])
                position = end + 1
                part = ""
                if position < len(template) and template[position] in "lh" and (
                        position + 1 == len(template) or not template[position + 1].isalnum()):
                    part = template[position]
                    position += 1
                out.append(name(number, part))
            else:
                out.append(c)
                position += 1
        return "".join(out)

    def run(self):
        self.build()
        self.coalesce()
        self.build_after_coalescing()
        self.colour()
        return self.rewrite()

    def build_after_coalescing(self):
        partners = self.partners
        self.build()
        self.partners = {self.find(a): {self.find(b) for b in bs} for a, bs in partners.items()}


def allocate(blocks, frame_bytes):
    allocation = Allocation(blocks, frame_bytes)
    lines = allocation.run()
    return lines, allocation.slot_bytes
