#!/usr/bin/env python3
"""wasm8086: translates a WebAssembly module into an 8086 .COM program's
assembly (nasm), or refuses, naming what it does not translate.

  wasm8086.py MODULE.wasm OUTPUT.asm (--entry NAME | --exports NAME,...)
              --runtime RUNTIME.asm [--check-every-function]
              [--print-ir]

The module's memory becomes the .COM's own segment: its addresses are the
segment's offsets, so the code must end below the module's data (checked
when nasm assembles the output), the module's stack must hold its deepest
chain of calls (shadow_stack.py), and the data, the module's stack and the
8086 stack must end below 64 KiB (both checked here). The platform's calls
are the module's imports; each is expanded in place into a few 8086
instructions.

With --exports, a test image instead (see test_entry.py): each named
export gets an entry stub a test calls with arguments and whose result it
reads. Only the functions reachable from the entry or the exports are
translated.

The stages, each file with its contract at its top:
  wasm_module.py     reading the module into tables
  reachability.py    the functions reachable from what is called
  shadow_stack.py    the depth of the module's own stack (__stack_pointer)
  backend.py         each function through the back end's passes (its top
                     lists them, one file each)
  wasm8086.py        the program laid out around the run-time (this file;
                     test_entry.py for a test image)
With --print-ir, each function's SSA form after lifting and after
simplification goes to standard error.
"""

import argparse
import re
import sys

import backend
import test_entry
from reachability import reachable_functions
from shadow_stack import shadow_stack_bytes
from wasm_module import UNTRANSLATED_TYPES, Refusal, read_module

# Bytes below the 8086 stack kept free for the BIOS, DOS and the INT 1Bh handler.
INTERRUPT_RESERVE = 512
RUNTIME_CALL_BYTES = 16  # the deepest run-time routine's own use of the stack
MAX_ROUNDS = 6  # of translating every function, what calls pass a call deeper each


# The run-time's routines and words a line calls or reads.
RUNTIME_NAME = re.compile(r"(?:call |\[)(runtime_\w+)")
# The run-time's routines assembled only together (runtime8086.asm).
LONG_INTEGER_ROUTINES = {
    "runtime_clz32", "runtime_ctz32", "runtime_popcnt32", "runtime_clz64", "runtime_ctz64",
    "runtime_popcnt64", "runtime_divide64_unsigned", "runtime_remainder64_unsigned",
    "runtime_divide64_signed", "runtime_remainder64_signed", "runtime_shift_left64",
    "runtime_shift_right64", "runtime_shift_right_signed64", "runtime_rotate_left64",
    "runtime_rotate_right64"}


class Program:
    interrupt_reserve = INTERRUPT_RESERVE
    def __init__(self, module):
        self.module = module
        self.globals = list(module.globals)  # and a test image's own
        self.constants = {}
        self.words = {}
        self.translators = {}
        self.cycles = set()
        self.check_every_function = False
        self.print_ir = False

    def symbol(self, index):
        return f"f{index}"

    def constant16(self, value):
        """A word constant's address (a segment register loads from memory)."""
        if value not in self.words:
            self.words[value] = f"constant16_{value:04X}"
        return self.words[value]

    def constant64(self, value):
        if value not in self.constants:
            self.constants[value] = f"constant64_{len(self.constants)}"
        return self.constants[value]

    def global_entry(self, index):
        """Refuses a global the program cannot hold: an imported one, or
        one of a type other than i32 and i64."""
        value_type, mutable, _ = self.globals[index]
        if index in self.module.imported_globals:
            raise Refusal(f"the imported global {self.module.imported_globals[index]}")
        if value_type not in ("i32", "i64"):
            raise Refusal(f"{UNTRANSLATED_TYPES[value_type]} (the {value_type} global {index})")

    def add_global(self, value_type):
        """A global of the program's own (a test stub's argument or result)."""
        self.globals.append((value_type, True, 0))
        return len(self.globals) - 1

    def arguments_passed(self, index):
        """What every call of the function passed in the round before, met;
        None in the first round, for an export or an entry (its caller is
        not ours), or a function no call reaches."""
        if index in self.roots or not self.translators:
            return None
        passed = None
        for fx in self.translators.values():
            known = fx.passes.get(index)
            if known is None:
                continue
            passed = known if passed is None else [
                (z1 & z2, o1 & o2, min(s1, s2)) for (z1, o1, s1), (z2, o2, s2) in
                zip(passed, known)]
        return passed

    def checks_stack(self, index):
        """Whether the function checks the stack as it starts: one on a
        cycle of calls must; with check_every_function (a test build's, to
        hold the start's figure to every function's), all do."""
        return self.check_every_function or index in self.cycles

    # --- the whole program --------------------------------------------------------

    def find_cycles(self):
        """Functions on a cycle of calls: their stack depth has no static bound."""
        graph = {index: fx.calls for index, fx in self.translators.items()}
        on_cycle = set()
        for start in graph:
            seen, todo = set(), list(graph[start])
            while todo:
                node = todo.pop()
                if node == start:
                    on_cycle.add(start)
                    break
                if node not in seen:
                    seen.add(node)
                    todo += graph.get(node, ())
        return on_cycle

    def depth(self, index, active=()):
        """Bytes of 8086 stack a call of the function can use, counting each
        function on a cycle once (those check the stack when they start)."""
        fx = self.translators[index]
        below = RUNTIME_CALL_BYTES
        for callee in fx.calls:
            if callee in active:
                continue
            below = max(below, self.depth(callee, active + (index,)))
        return fx.frame_bytes + 2 + below

    def exported_function(self, name):
        if name not in self.module.exports:
            raise Refusal(f"no exported function {name}")
        return self.module.exports[name]

    def translate(self, roots, extra=()):
        """Translates the functions reachable from the roots (indices), and
        the extra functions (a test image's stubs, which call the roots)."""
        module = self.module
        if module.memory_pages and module.memory_pages[0] > 1:
            raise Refusal(f"a memory of {module.memory_pages[0]} pages (more than one)")
        functions = [module.functions[index] for index in reachable_functions(module, roots)]
        for function in functions:
            if function.refusal:
                raise Refusal(function.refusal)
            if len(function.results) > 1:
                raise Refusal(f"several results (multi-value) in {function.name}")
            for value_type in function.params + function.results + function.locals:
                if value_type not in ("i32", "i64"):
                    raise Refusal(f"{UNTRANSLATED_TYPES[value_type]} (a {value_type} value) "
                                  f"in {function.name}")
        functions += list(extra)
        self.roots = set(roots)
        # Rounds: the first finds the calls, so that the next knows which
        # functions must check the stack and what every call of a function
        # passes it, each round a call deeper, until what the calls pass
        # stays as it was (each round's facts hold, as the round before's
        # did, so any round's code is sound).
        self.translators = {}
        passed = None
        for _ in range(MAX_ROUNDS):
            translators = {}
            for function in functions:
                fx = backend.FunctionCode(self, function)
                fx.translate()
                translators[function.index] = fx
            self.translators = translators
            self.cycles = self.find_cycles()
            now = {index: fx.passes for index, fx in translators.items()}
            if now == passed:
                break
            passed = now
        if self.print_ir:
            for function in functions:
                backend.FunctionCode(self, function).translate(print_ir=True)

    def layout(self):
        """The module's memory: where its data starts, where its stack's
        room starts (`__data_end`, which the link exports: bss is in no
        data segment) and where its use ends."""
        module = self.module
        starts = [address for address, _ in module.data]
        ends = [address + len(data) for address, data in module.data]
        stack_top = None
        for index, (value_type, mutable, value) in enumerate(module.globals):
            if module.global_names.get(index) == "__stack_pointer":
                stack_top = value
        if stack_top is None:
            raise Refusal("a module without __stack_pointer")
        if "__data_end" not in module.global_exports:
            raise Refusal("a module that does not export __data_end (where its stack's room starts)")
        data_end = module.globals[module.global_exports["__data_end"]][2]
        base = min(starts + [stack_top])
        top = max(ends + [stack_top])
        return base, max(ends + [data_end]), top

    def write(self, entry, runtime_path, output):
        """The program whose start-up calls the function entry."""
        if self.module.memory_pages is None:
            raise Refusal("a module without memory")
        base, data_end, top = self.layout()
        shadow_stack = shadow_stack_bytes(self.module, entry)
        if top - data_end < shadow_stack:
            raise Refusal(f"a module stack of {top - data_end} bytes (from {data_end:#x} to "
                          f"{top:#x}), where its calls take up to {shadow_stack}")
        depth = self.depth(entry)
        floor = top + INTERRUPT_RESERVE
        if floor + depth > 0xFFFE:
            raise Refusal(f"a layout that does not fit 64 KiB: the module uses memory up to "
                          f"{top:#x}, its calls up to {depth} bytes of the 8086 stack")
        out = self.header(0x100)
        out.append(f"module_memory_base equ {base}")
        out.append(f"module_memory_top equ {top}")
        out.append(f"module_stack_needed equ {shadow_stack}")
        out.append(f"stack_floor equ {floor}")
        out.append(f"stack_needed equ {floor + depth}")
        out.append(f"module_entry equ {self.symbol(entry)}")
        out.append(f'%include "{runtime_path}"')
        out += self.body()
        out.append("program_end:")
        out.append("; The code and its data must end below the module's memory.")
        out.append("times (program_end - $$ + 0x100 > module_memory_base) * -1 db 0")
        with open(output, "w") as f:
            f.write("\n".join(out) + "\n")

    def header(self, origin):
        out = ["; Made by tools/wasm8086 from a WebAssembly module; not edited by hand.",
               "cpu 8086", "bits 16", f"org {origin:#x}"]
        called = {name for fx in self.translators.values() for line in fx.lines
                  for name in RUNTIME_NAME.findall(line)}
        if called & LONG_INTEGER_ROUTINES:
            out.append("%define LONG_INTEGER_ROUTINES")
        out += [f"%define USES_{name}" for name in sorted(called)]
        return out

    def body(self):
        """The functions, globals, constants and the module's data."""
        out = []
        for index, fx in self.translators.items():
            out += fx.lines
            out.append(f"{fx.prefix}_need equ {self.depth(index)}")
        out.append("align 2")
        # __data_end, exported by the link for the layout alone, takes no
        # room unless a function reads it.
        read = {immediate for fx in self.translators.values()
                for op, immediate in fx.function.body if op == "global.get"}
        data_end = self.module.global_exports.get("__data_end")
        for index, (value_type, _, value) in enumerate(self.globals):
            if index == data_end and index not in read:
                continue
            if value_type == "i32":
                out.append(f"global_{index}: dd {value & 0xFFFFFFFF}")
            elif value_type == "i64":
                out.append(f"global_{index}: dq {value & 0xFFFFFFFFFFFFFFFF}")
        for value, label in self.constants.items():
            out.append(f"{label}: dq {value}")
        for value, label in self.words.items():
            out.append(f"{label}: dw {value}")
        out.append("module_data_table:")
        for k, (address, data) in enumerate(self.module.data):
            out.append(f"        dw {address}, module_data_{k}, {len(data)}")
        out.append("        dw 0")
        for k, (_, data) in enumerate(self.module.data):
            out.append(f"module_data_{k}:")
            for start in range(0, len(data), 16):
                out.append("        db " + ", ".join(str(b) for b in data[start:start + 16]))
        return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("module")
    parser.add_argument("output")
    roots = parser.add_mutually_exclusive_group(required=True)
    roots.add_argument("--entry")
    roots.add_argument("--exports", type=lambda text: text.split(","))
    parser.add_argument("--runtime", required=True)
    parser.add_argument("--check-every-function", action="store_true",
                        help="every function checks the stack as it starts (for tests)")
    parser.add_argument("--print-ir", action="store_true",
                        help="each function's SSA form to standard error")
    arguments = parser.parse_args()
    try:
        with open(arguments.module, "rb") as f:
            module = read_module(f.read())
        program = Program(module)
        program.check_every_function = arguments.check_every_function
        program.print_ir = arguments.print_ir
        if arguments.exports:
            test_entry.write_test_image(program, arguments.exports, arguments.runtime,
                                        arguments.output)
        else:
            entry = program.exported_function(arguments.entry)
            program.translate([entry])
            program.write(entry, arguments.runtime, arguments.output)
    except Refusal as refusal:
        print(f"wasm8086: refused: {refusal}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
