"""Plausible miscompilations, planted into the translator at test time to
show that the tests catch them:
  planted_faults.py FAULT SCRIPT [ARGUMENT...]
runs SCRIPT (the translator, tools/wasm8086/wasm8086.py, or a test that
imports it) as its main program with FAULT planted: the translator's
modules are imported first and one function or table entry of theirs is
replaced. The translator itself has no switch for them.
  planted_faults.py --list
names the faults, each with the test that must catch it (and the files it
runs)."""

import os
import runpy
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "wasm8086"))

import known_bits  # noqa: E402
import peephole  # noqa: E402
import regalloc  # noqa: E402
import selection  # noqa: E402
import selection_memory  # noqa: E402
import shadow_stack  # noqa: E402
import simplify  # noqa: E402
import wasm8086  # noqa: E402
import wasm_module  # noqa: E402


def replace(owner, name, make):
    """owner.name becomes make(the original)."""
    setattr(owner, name, make(getattr(owner, name)))


Selector = selection.Selector


def add_carry():
    # The high words of a sum added without the low words' carry.
    replace(Selector, "add_sub", lambda original: lambda self, instr, first, chained:
            original(self, instr, first, first))


def signed_compare():
    # Ordered compares of signed values made unsigned.
    selection.JUMP_TRUE.update({op: selection.JUMP_TRUE[op.replace("_s", "_u")]
                                for op in ("lt_s", "gt_s", "le_s", "ge_s")})


def shift_16():
    # Constant shifts of 16 or more taken modulo 16.
    def shift(original):
        def faulty(self, instr):
            count = self.facts.known(instr.args[1], 0xFFFFFFFF)
            if instr.dest.type == "i32" and count is not None and count & 31 >= 16:
                self.facts.one[instr.args[1]] &= 15
                self.facts.zero[instr.args[1]] |= 16
            return original(self, instr)
        return faulty
    replace(Selector, "shift", shift)


def narrow_sum():
    # A sum of two values below 2**n taken to be below 2**n too (its carry
    # out of the top bit lost).
    def transfer(original):
        def faulty(self, instr):
            zero, one, sign = original(self, instr)
            if instr.op == "add":
                zero |= self.facts.zero.get(instr.args[0], 0) & \
                    self.facts.zero.get(instr.args[1], 0)
            return zero, one, sign
        return faulty
    replace(known_bits.Analysis, "transfer", transfer)


def narrow_difference():
    # A constant less a value taken to be no more than the constant, even
    # where the value may exceed it.
    def transfer(original):
        def faulty(self, instr):
            if instr.op == "sub" and self.facts.known(instr.args[0], (1 << 64) - 1) is not None:
                bits = 32 if instr.type == "i32" else 64
                zero = self.facts.zero.get(instr.args[0], 0)
                width = bits - known_bits.leading_zeros(zero, bits)
                return ((1 << bits) - 1) & ~((1 << width) - 1), 0, bits - width
            return original(self, instr)
        return faulty
    replace(known_bits.Analysis, "transfer", transfer)


def extend8_s():
    # extend8_s as extend16_s: bit 7 not copied upward.
    replace(Selector, "op_extend8_s", lambda original: lambda self, instr:
            self.extend_small(instr, 16))


def signed_load8():
    # load8_s as load8_u.
    def op_load(original):
        def faulty(self, instr):
            size, signed, offset = instr.imm
            if size == 1:
                instr.imm = (1, False, offset)
            return original(self, instr)
        return faulty
    replace(Selector, "op_load", op_load)


def br_table_past_last():
    # An index past the last case goes to the last case, not the default.
    def switch(original):
        def faulty(self, terminator):
            if len(terminator.edges) > 1:
                terminator.edges = terminator.edges[:-1] + [terminator.edges[-2]]
            return original(self, terminator)
        return faulty
    replace(Selector, "switch", switch)


def rem_s():
    # The signed remainder as the unsigned one.
    def divide(original):
        def faulty(self, instr):
            if instr.op == "rem_s":
                instr.op = "rem_u"
            return original(self, instr)
        return faulty
    replace(Selector, "divide", divide)


def counter_bound():
    # A loop counter's bound one too high: its last value taken as below
    # the limit it stops at.
    replace(known_bits.Analysis, "counter_bound", lambda original:
            lambda self, *arguments: None if original(self, *arguments) is None else
            max(0, original(self, *arguments) // 2))


def inverted_jb():
    # An unsigned "below" jumping on "below or equal".
    selection.JUMP_TRUE["lt_u"] = "jbe"


def i64_compare_word():
    # Ordered 64-bit compares that skip the word below the highest.
    def compare_words(original):
        def faulty(self, a, b):
            pairs = original(self, a, b)
            return pairs[:1] + pairs[2:] if len(pairs) == 4 else pairs
        return faulty
    replace(Selector, "compare_words", compare_words)


def calls_not_met():
    # A callee's parameters taken from its last call alone, not from every
    # call met.
    def arguments_passed(function, facts):
        passed = {}
        for block in function.blocks:
            for instr in block.instrs:
                if instr.op == "call":
                    passed[instr.imm] = [(facts.zero.get(a, 0), facts.one.get(a, 0),
                                          facts.sign.get(a, 1)) for a in instr.args]
        return passed
    known_bits.arguments_passed = arguments_passed


def divide_by_minus_one():
    # A 16-bit signed division by -1 taken as one IDIV: -32768 / -1 traps.
    def narrow(facts, instr):
        if instr.op not in ("div_s", "rem_s") or instr.type != "i32":
            return False
        constant = facts.known(instr.args[1], 0xFFFFFFFF)
        return constant is not None and constant != 0 and facts.fits_signed16(instr.args[0])
    known_bits.narrow_signed_division = narrow


def fold_signed_as_unsigned():
    # Constants compared signed folded as unsigned.
    replace(simplify, "evaluate", lambda original: lambda op, value_type, values:
            original(op.replace("_s", "_u") if op in ("lt_s", "gt_s", "le_s", "ge_s") else op,
                     value_type, values))


def sleb128_5_bytes():
    # The fifth and later bytes of a LEB128 number read but not counted.
    def leb128(self):
        result = shift = 0
        while True:
            b = self.byte()
            if shift < 28:
                result |= (b & 0x7F) << shift
            shift += 7
            if not b & 0x80:
                return result, shift, b
    wasm_module.Reader.leb128 = leb128


def stack_bound():
    # Each call's return address left out of the stack's depth.
    replace(wasm8086.Program, "depth", lambda original: lambda self, index, active=():
            original(self, index, active) - 2)


def shadow_stack_callee():
    # Each function's last callee left out of the module stack's deepest chain.
    replace(shadow_stack, "callees", lambda original: lambda function: original(function)[:-1])


def import_signature():
    # The platform's calls taken whatever their signature.
    def op_import(original):
        def faulty(self, instr):
            callee = self.program.module.functions[instr.imm]
            if callee.import_name in selection_memory.IMPORTS:
                callee.params, callee.results = selection_memory.IMPORTS[callee.import_name]
            return original(self, instr)
        return faulty
    replace(Selector, "op_import", op_import)


def two_memories():
    # The memories counted but the first taken, the others' bytes left unread.
    def read_memory(part, module):
        part.unsigned()
        flags = part.unsigned()
        initial = part.unsigned()
        module.memory_pages = (initial, part.unsigned() if flags & 1 else None)
    wasm_module._read_memory = read_memory


def holding_across_label():
    # A register taken to hold a spilled value still past a label inside
    # the block, where another way in left something else in it.
    regalloc.Allocation.joins_paths = staticmethod(lambda instr: False)


def zero_test_after_move():
    # A test for zero dropped after a MOV too, which sets no flag.
    peephole.ZERO_BY_RESULT = peephole.ZERO_BY_RESULT | {"mov"}


def address_step_flags():
    # Flags taken as never read after a line: a copy and its step made one
    # LEA (and an ADD an INC, a MOV of 0 an XOR) even where they are.
    peephole.flags_read_after = lambda lines, start, writers: False


def zero_by_xor_flags():
    # Every MOV of 0 into a register made XOR, though a flag as it was (a
    # carry for ADC) is read after it.
    def faulty(lines):
        for k, line in enumerate(lines):
            if line.mnemonic == "mov" and line.operands[1:] == ["0"] and \
                    line.operands[0] in peephole.REGISTERS:
                lines[k] = peephole.Line(mnemonic="xor", operands=[line.operands[0]] * 2)
        return lines
    peephole.zeros_by_xor = faulty


# Fault: (plant, the test that must catch it, for the suite's runner the
# files whose results it changes: the suite's, or the project's own).
FAULTS = {
    "add-carry": (add_carry, "wast_planted_faults", ["i32.wast"]),
    "signed-compare": (signed_compare, "translator_differential", []),
    "shift-16": (shift_16, "translator_differential", []),
    "narrow-sum": (narrow_sum, "wast_planted_faults", ["translator_paths.wast"]),
    "narrow-difference": (narrow_difference, "wast_planted_faults",
                          ["translator_paths.wast"]),
    "extend8_s": (extend8_s, "wast_planted_faults", ["i32.wast"]),
    "signed-load8": (signed_load8, "wast_planted_faults", ["memory.wast"]),
    "br_table-past-last": (br_table_past_last, "wast_planted_faults", ["func.wast"]),
    "rem_s": (rem_s, "wast_planted_faults", ["i32.wast"]),
    "sleb128-5-bytes": (sleb128_5_bytes, "wast_planted_faults", ["int_literals.wast"]),
    "counter-bound": (counter_bound, "wast_planted_faults", ["translator_paths.wast"]),
    "inverted-jb": (inverted_jb, "wast_planted_faults", ["translator_paths.wast"]),
    "i64-compare-word": (i64_compare_word, "wast_planted_faults", ["translator_paths.wast"]),
    "calls-not-met": (calls_not_met, "wast_planted_faults", ["translator_paths.wast"]),
    "divide-by-minus-one": (divide_by_minus_one, "wast_planted_faults",
                            ["translator_paths.wast"]),
    "fold-signed-as-unsigned": (fold_signed_as_unsigned, "wast_planted_faults",
                                ["translator_paths.wast"]),
    "holding-across-label": (holding_across_label, "wast_planted_faults",
                             ["translator_paths.wast"]),
    "zero-test-after-move": (zero_test_after_move, "wast_planted_faults",
                             ["translator_paths.wast"]),
    "address-step-flags": (address_step_flags, "wast_planted_faults",
                           ["translator_paths.wast"]),
    "zero-by-xor-flags": (zero_by_xor_flags, "wast_planted_faults",
                          ["translator_paths.wast"]),
    "stack-bound": (stack_bound, "wasm8086_refusals", []),
    "shadow-stack-callee": (shadow_stack_callee, "wasm8086_refusals", []),
    "import-signature": (import_signature, "wasm8086_refusals", []),
    "two-memories": (two_memories, "wasm8086_refusals", []),
}


def main():
    if sys.argv[1:] == ["--list"]:
        for name, (_, test, files) in FAULTS.items():
            print(name, test, *files)
        return
    fault, script = sys.argv[1], sys.argv[2]
    FAULTS[fault][0]()
    sys.argv = sys.argv[2:]
    if os.path.samefile(script, wasm8086.__file__):
        sys.exit(wasm8086.main())  # the module patched, not a second copy
    sys.path.insert(0, os.path.dirname(os.path.abspath(script)))
    runpy.run_path(script, run_name="__main__")


if __name__ == "__main__":
    main()
