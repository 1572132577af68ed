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

import codegen  # noqa: E402
import liveness  # noqa: E402
import shadow_stack  # noqa: E402
import wasm8086  # noqa: E402
import wasm_module  # noqa: E402


def replace(owner, name, make):
    """owner.name becomes make(the original)."""
    setattr(owner, name, make(getattr(owner, name)))


Translator = codegen.FunctionTranslator


def add_carry():
    # The high words of a 32-bit add made in registers without the low
    # words' carry (an add to a local in place keeps it).
    codegen.HIGH_OP["add"] = "add"

    def in_place(original):
        def kept(self, entry, index):
            codegen.HIGH_OP["add"] = "adc"
            original(self, entry, index)
            codegen.HIGH_OP["add"] = "add"
        return kept
    replace(Translator, "in_place", in_place)


def signed_compare():
    replace(Translator, "compare_jump", lambda original: lambda self, op, a, b, target:
            original(self, op.replace("_s", "_u"), a, b, target))


def shift_16():
    # Constant 32-bit shifts of 16 or more taken modulo 16.
    def shift(original):
        def faulty(self, op, a, b, bits):
            if b.kind == "const" and b.value & 31 >= 16:
                b = codegen.const("i32", b.value & 15)
            return original(self, op, a, b, bits)
        return faulty
    replace(Translator, "shift", shift)


def extend8_s():
    # i32.extend8_s as extend16_s: bit 7 not copied upward.
    replace(Translator, "i32_operation", lambda original: lambda self, op:
            original(self, "extend16_s" if op == "extend8_s" else op))


def signed_load8():
    # i32.load8_s as load8_u.
    replace(Translator, "load_memory", lambda original: lambda self, op, offset:
            original(self, "load8_u" if op == "load8_s" else op, offset))


def br_table_past_last():
    # An index past the last case goes to the last case, not the default.
    replace(Translator, "br_table", lambda original: lambda self, targets, default:
            original(self, targets, targets[-1] if targets else default))


def rem_s():
    # The signed remainder as the unsigned one.
    replace(Translator, "divide", lambda original: lambda self, op, a, b, bits:
            original(self, "rem_u" if op == "rem_s" else op, a, b, bits))


def swapped_compare():
    # A constant on the left of an ordered compare moved right without
    # swapping the relation.
    codegen.COMPARE_SWAPPED.update({op: op for op in codegen.COMPARE_SWAPPED})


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


def masked_local():
    # A 32-bit local's bound taken as 16 bits: its high word never stored.
    def bits_at(original):
        def faulty(self, index):
            local = self.function.body[index][1]
            bits = original(self, index)
            if local >= len(self.function.params) and self.types[local] == "i32":
                return min(bits, 16)
            return bits
        return faulty
    replace(liveness.LocalRanges, "bits_at", bits_at)


def stale_slot():
    # A comparison not yet made left reading a slot the next value takes.
    replace(Translator, "reads_slot_above", lambda original: lambda self, entry, position: False)


def stack_bound():
    # Each call's return address left out of the stack's depth.
    replace(wasm8086.Program, "depth", lambda original: lambda self, index, active=():
            original(self, index, active) - 2)


def shadow_stack_callee():
    # Each function's last callee left out of the module stack's deepest chain.
    replace(shadow_stack, "callees", lambda original: lambda function: original(function)[:-1])


def import_signature():
    # The platform's calls taken whatever their signature.
    def inline_import(original):
        def faulty(self, fx, callee, arguments):
            if callee.import_name in self.IMPORTS:
                count, results = self.IMPORTS[callee.import_name]
                callee.params, callee.results = ["i32"] * count, results
            return original(self, fx, callee, arguments)
        return faulty
    replace(wasm8086.Program, "inline_import", inline_import)


def two_memories():
    # The memories counted but the first taken, the others' bytes left unread.
    def read_memory(part, module):
        part.unsigned()
        flags = part.unsigned()
        initial = part.unsigned()
        module.memory_pages = (initial, part.unsigned() if flags & 1 else None)
    wasm_module._read_memory = read_memory


# Fault: (plant, the test that must catch it, for the suite's runner the
# files whose results it changes: the suite's, or the project's own).
FAULTS = {
    "add-carry": (add_carry, "translator_differential", []),
    "signed-compare": (signed_compare, "translator_differential", []),
    "shift-16": (shift_16, "translator_differential", []),
    "masked-local": (masked_local, "translator_differential", []),
    "extend8_s": (extend8_s, "wast_planted_faults", ["i32.wast"]),
    "signed-load8": (signed_load8, "wast_planted_faults", ["memory.wast"]),
    "br_table-past-last": (br_table_past_last, "wast_planted_faults", ["func.wast"]),
    "rem_s": (rem_s, "wast_planted_faults", ["i32.wast"]),
    "sleb128-5-bytes": (sleb128_5_bytes, "wast_planted_faults", ["int_literals.wast"]),
    "swapped-compare": (swapped_compare, "wast_planted_faults", ["translator_paths.wast"]),
    "stale-slot": (stale_slot, "wast_planted_faults", ["translator_paths.wast"]),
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
