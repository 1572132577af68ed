"""One function through the back end's passes, each in its own file:

  lift.py        the WebAssembly into SSA form (ir.py)
  simplify.py    copies, constants and dead code (loops.py: loop depths)
  known_bits.py  the bits known and the bits read of every value
  selection.py   8086 instructions over virtual registers (machine.py;
                 selection_arithmetic.py, selection_memory.py)
  splitting.py   live ranges split around the loops that read them
  regalloc.py    registers by graph colouring, spills to the frame
  emit.py        the frame, ES known across blocks
  peephole.py    the lines improved a few instructions at a time

In:  the Program (wasm8086.py) and one wasm_module.Function.
Out: a FunctionCode: its lines, the functions and run-time routines it
     calls, the bytes of 8086 stack its frame takes (frame_bytes).
With print_ir, the SSA form is written to standard error after lifting
and after simplification.
"""

import sys

import emit
import ir
import known_bits
import lift
import regalloc
import selection
import selection_memory
import simplify
import splitting


class FunctionCode:
    def __init__(self, program, function):
        self.program = program
        self.function = function
        self.prefix = f"f{function.index}"
        self.lines = []
        self.calls = set()
        self.frame_bytes = 0
        self.passes = {}  # callee -> what this function's calls pass it

    def translate(self, print_ir=False):
        program, source = self.program, self.function
        types = [g[0] for g in program.globals]
        function = lift.lift(program.module, source, types)
        if print_ir:
            print(ir.print_function(function, "lifted"), file=sys.stderr)
        simplify.simplify(function)
        if print_ir:
            print(ir.print_function(function, "simplified"), file=sys.stderr)

        def import_bits(index):
            name = program.module.functions[index].import_name
            return selection_memory.IMPORT_RESULT_BITS.get(name, 32)

        def byte_argument(index, k):
            name = program.module.functions[index].import_name
            return selection_memory.IMPORT_BYTE_ARGUMENTS.get(name) == k

        facts = known_bits.analyse(function, import_bits, byte_argument,
                                   program.arguments_passed(source.index))
        self.passes = known_bits.arguments_passed(function, facts)
        selector, blocks = selection.select(program, function, facts)
        emit.known_es(blocks)
        splitting.split_around_loops(blocks, selector.new)
        scratch = 2 * selector.scratch_words
        allocated, spill_bytes = regalloc.allocate(blocks, scratch)
        frame = scratch + spill_bytes
        self.calls = {c for c in selector.calls if isinstance(c, int)}
        self.lines, saved = emit.function_lines(source.name, program.symbol(source.index), self.prefix,
                                         allocated, frame, selector.argument_bytes,
                                         program.checks_stack(source.index))
        self.frame_bytes = frame + 4 + selector.argument_bytes + 2 * len(saved)
        return self.lines
