"""Register allocation: which live ranges of locals live in SI and DI.

In:  a Function of wasm_module, its LocalRanges (liveness.py) and the module.
Out: a RegisterAllocation: for each range given a register, the register;
     which registers hold a range at an instruction (by body index), for the
     saves around calls (SI and DI are the caller's to keep), the run-time
     routines that take SI and DI, and interrupts; and which registers the
     function uses at all.

A range's interval runs from its first to its last read or write in the
body (from the start for a value the function begins with), widened to
every loop around any of them, so that a value carried around a loop holds
its register through the whole loop; not widened to the innermost loop
around the whole range, nor to the loops around that, when it lives within
one iteration of it (written first in the loop's own body). Linear scan by weight: each read or
write counts 8 times more a loop deeper; a range of 16 bits or less takes
SI, else DI, where no range given that register overlaps it, when it is
used in a loop more than it would be saved and restored around the calls
and routines within its interval. Parameters' own values stay in their
frame slots. A function that copies strings (RepMovsb, RepStosb: SI and DI
are theirs) keeps everything in the frame.
"""

REGISTERS = ("si", "di")
# Imports whose expansion takes SI and DI for itself.
STRING_IMPORTS = ("RepMovsb", "RepStosb")
# Instructions whose run-time routines take SI and DI: what is in them is
# saved around these, calls, and the import that calls the BIOS or DOS.
TAKE_SI_DI = ("i64.mul", "i64.div_s", "i64.div_u", "i64.rem_s", "i64.rem_u", "i64.shl",
              "i64.shr_s", "i64.shr_u", "i64.rotl", "i64.rotr", "i64.clz", "i64.ctz",
              "i64.popcnt")


class RegisterAllocation:
    def __init__(self, function, ranges, module):
        self.assigned = {}  # range -> register
        self.intervals = {}  # range -> (first, last) body index
        body = function.body
        weights, occurrences, loops, clobbers = {}, {}, [], []
        opened = []  # (kind, start) of the blocks around
        innermost = {}  # body index -> the start of the block around it
        for index, (name, immediate) in enumerate(body):
            innermost[index] = opened[-1][1] if opened else None
            if name in ("block", "loop", "if"):
                opened.append((name, index))
            elif name == "end" and opened:
                kind, start = opened.pop()
                if kind == "loop":
                    loops.append((start, index))
            callee = module.functions[immediate] if name == "call" else None
            if callee is not None and callee.import_name in STRING_IMPORTS:
                return
            weight = 8 ** sum(1 for kind, _ in opened if kind == "loop")
            if name in ("local.get", "local.set", "local.tee"):
                key = ranges.range_of[index]
                weights[key] = weights.get(key, 0) + weight
                occurrences.setdefault(key, []).append(index)
            if name in TAKE_SI_DI or callee is not None and \
                    (not callee.imported or callee.import_name == "SoftwareInterrupt"):
                clobbers.append((index, weight))
        types = function.params + function.locals
        entry_ranges = {key: local for local, key in ranges.entry_range.items()}
        candidates = []
        for key, weight in weights.items():
            if isinstance(key, tuple) or ranges.bits[key] > 16:
                continue
            local = ranges.range_local[key]
            if local < len(function.params) and entry_ranges.get(key) == local or \
                    types[local] != "i32":
                continue
            first, last = min(occurrences[key]), max(occurrences[key])
            if key in entry_ranges:
                first = 0
            confined = self.iteration_around(key, occurrences[key], loops, innermost, body)
            for start, end in loops:
                if start > confined and any(start <= index <= end for index in occurrences[key]):
                    first, last = min(first, start), max(last, end)
            cost = sum(2 * w for index, w in clobbers if first <= index <= last)
            if weight >= 8 and weight > cost:
                candidates.append((weight, key, first, last))
        candidates.sort(key=lambda candidate: -candidate[0])
        for _, key, first, last in candidates:
            for register in REGISTERS:
                if all(self.assigned[other] != register or
                       self.intervals[other][1] < first or last < self.intervals[other][0]
                       for other in self.assigned):
                    self.assigned[key] = register
                    self.intervals[key] = (first, last)
                    break

    @staticmethod
    def iteration_around(key, occurrences, loops, innermost, body):
        """The start of the innermost loop around the whole range when the
        range lives within one iteration of it (its first occurrence a write
        in the loop's own body, which every path through an iteration to a
        later occurrence passes: a branch either leaves the loop, where the
        range is not read, or starts the next iteration); -1 when not. Loops
        inside that one may still carry it around."""
        around = [(start, end) for start, end in loops
                  if all(start <= index <= end for index in occurrences)]
        if not around:
            return -1
        start, _ = max(around)
        first = min(occurrences)
        if body[first][0] in ("local.set", "local.tee") and innermost[first] == start:
            return start
        return -1

    def register_of(self, key):
        return self.assigned.get(key)

    def live_at(self, index):
        """The registers holding a range at the instruction at `index`."""
        return sorted({register for key, register in self.assigned.items()
                       if self.intervals[key][0] <= index <= self.intervals[key][1]})

    def used(self):
        return sorted(set(self.assigned.values()))
