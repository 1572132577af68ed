"""Lifting: a WebAssembly function's instructions into the SSA form of ir.py.

In:  a wasm_module.Function (its decoded body), the Module (for the callees'
     signatures and the globals' types).
Out: an ir.Function. The operand stack becomes Temps; each local becomes
     the Temps written to it, joined by block parameters where control flow
     meets (the construction of Braun et al., "Simple and Efficient
     Construction of Static Single Assignment Form": a block's parameters
     are made as its locals are first read, and completed once all its
     ways in are known). Structured control flow becomes blocks and edges;
     code after an unconditional branch is skipped, as it can never run.
     A local never written reads as 0. Nothing is optimized here: the
     parameters that turn out to be copies are removed by simplify.py.
"""

import ir
from wasm_module import Refusal

SIGNED_LOADS = {"load8_s": (1, True), "load8_u": (1, False), "load16_s": (2, True),
                "load16_u": (2, False), "load32_s": (4, True), "load32_u": (4, False)}
STORES = {"store8": 1, "store16": 2, "store32": 4}


class Lifter:
    def __init__(self, module, source):
        self.module = module
        self.source = source
        self.function = ir.Function(source)
        self.local_types = source.params + source.locals
        self.current = {}  # block -> local index -> Temp
        self.incomplete = {}  # unsealed block -> [(local index, parameter)]
        self.sealed = set()
        self.block = None  # None: code that cannot run
        self.stack = []
        self.controls = []

    # --- SSA construction -------------------------------------------------

    def write_local(self, index, value, block=None):
        self.current.setdefault(block or self.block, {})[index] = value

    def read_local(self, index, block=None):
        block = block or self.block
        values = self.current.get(block, {})
        if index in values:
            return values[index]
        return self.read_local_recursive(index, block)

    def read_local_recursive(self, index, block):
        value_type = self.local_types[index]
        if block not in self.sealed:
            value = self.add_param(block, value_type)
            self.incomplete.setdefault(block, []).append((index, value))
        elif len(block.preds) == 1:
            value = self.read_local(index, block.preds[0].source)
        elif not block.preds:
            value = self.constant(value_type, 0, block)
        else:
            value = self.add_param(block, value_type)
            self.write_local(index, value, block)
            self.complete_param(index, value, block)
        self.write_local(index, value, block)
        return value

    def add_param(self, block, value_type):
        param = self.function.new_temp(value_type)
        param.definition = block
        block.params.append(param)
        return param

    def complete_param(self, index, param, block):
        for edge in block.preds:
            edge.args.append(self.read_local(index, edge.source))

    def seal(self, block):
        for index, param in self.incomplete.pop(block, []):
            self.complete_param(index, param, block)
        self.sealed.add(block)

    # --- emission ---------------------------------------------------------

    def constant(self, value_type, value, block=None):
        block = block or self.block
        bits = 32 if value_type == "i32" else 64
        dest = self.function.new_temp(value_type)
        instr = ir.Instr("const", value_type, dest, [], value & ((1 << bits) - 1))
        # Before the terminator of a block already ended (a local read late).
        if block.terminator is not None:
            block.instrs.insert(len(block.instrs) - 1, instr)
        else:
            block.instrs.append(instr)
        return dest

    def emit(self, op, value_type, args, result_type=None, imm=None):
        dest = self.function.new_temp(result_type) if result_type else None
        self.block.instrs.append(ir.Instr(op, value_type, dest, args, imm))
        if dest is not None:
            self.stack.append(dest)
        return dest

    def terminate(self, op, args=(), targets=(), imm=None):
        """Ends the current block: targets are (block, args) pairs."""
        instr = ir.Instr(op, "i32", None, args, imm)
        self.block.instrs.append(instr)
        instr.edges = [ir.add_edge(self.block, target, values) for target, values in targets]
        self.block = None

    def pop(self):
        return self.stack.pop()

    def pop_many(self, count):
        if not count:
            return []
        values = self.stack[-count:]
        del self.stack[-count:]
        return values

    # --- control ----------------------------------------------------------

    def branch_target(self, depth):
        """(block, the values it takes) for a br of this depth."""
        control = self.controls[-1 - depth]
        if control["kind"] == "loop":
            return control["start"], []
        return control["end"], self.stack[len(self.stack) - len(control["results"]):]

    def new_join(self, results):
        block = self.function.new_block()
        for value_type in results:
            self.add_param(block, value_type)
        return block

    def lift(self):
        function = self.function
        entry = function.new_block()
        self.sealed.add(entry)
        self.block = entry
        for index, value_type in enumerate(self.source.params):
            param = self.add_param(entry, value_type)
            function.params.append(param)
            self.write_local(index, param)
        for index in range(len(self.source.params), len(self.local_types)):
            self.write_local(index, self.constant(self.local_types[index], 0))
        end = self.new_join(self.source.results)
        self.controls.append({"kind": "function", "end": end, "results": self.source.results,
                              "height": 0})
        skipped = 0
        for name, immediate in self.source.body:
            if self.block is None and name != "end" and name != "else":
                if name in ("block", "loop", "if"):
                    skipped += 1
                continue
            if self.block is None and skipped:
                if name == "end":
                    skipped -= 1
                continue
            self.instruction(name, immediate)
        return function

    def finish_function(self, control):
        end = control["end"]
        self.seal(end)
        if end.preds:
            self.block = end
            self.terminate("return", list(end.params))

    def instruction(self, name, immediate):
        stack = self.stack
        if name == "nop":
            return
        if name in ("block", "loop", "if"):
            results = immediate
            if name == "block":
                self.controls.append({"kind": "block", "end": self.new_join(results),
                                      "results": results, "height": len(stack)})
            elif name == "loop":
                start = self.function.new_block()
                self.terminate("jump", targets=[(start, [])])
                self.block = start
                self.controls.append({"kind": "loop", "start": start,
                                      "end": self.new_join(results), "results": results,
                                      "height": len(stack)})
            else:
                condition = self.pop()
                then, other = self.function.new_block(), self.function.new_block()
                self.terminate("branch", [condition], [(then, []), (other, [])])
                self.sealed.update((then, other))
                self.block = then
                self.controls.append({"kind": "if", "else": other, "end": self.new_join(results),
                                      "results": results, "height": len(stack),
                                      "entry_stack": list(stack)})
            return
        if name == "else":
            control = self.controls[-1]
            if self.block is not None:
                self.terminate("jump", targets=[(control["end"], self.pop_many(
                    len(control["results"])))])
            del stack[control["height"]:]
            self.block = control["else"]
            control["kind"] = "else"
            return
        if name == "end":
            control = self.controls.pop()
            if self.block is not None:
                self.terminate("jump", targets=[(control["end"], self.pop_many(
                    len(control["results"])))])
            del stack[control["height"]:]
            if control["kind"] == "function":
                self.finish_function(control)
                return
            if control["kind"] == "loop":
                self.seal(control["start"])
            if control["kind"] == "if":
                # An if without an else: the else way goes straight on.
                self.block = control["else"]
                self.terminate("jump", targets=[(control["end"], [])])
            end = control["end"]
            self.seal(end)
            if end.preds:
                self.block = end
                stack.extend(end.params)
            else:
                self.block = None
            return
        if name == "br":
            target, values = self.branch_target(immediate)
            self.terminate("jump", targets=[(target, values)])
            return
        if name == "br_if":
            condition = self.pop()
            target, values = self.branch_target(immediate)
            after = self.function.new_block()
            self.terminate("branch", [condition], [(target, values), (after, [])])
            self.sealed.add(after)
            self.block = after
            return
        if name == "br_table":
            targets, default = immediate
            index = self.pop()
            ways = [self.branch_target(depth) for depth in targets + [default]]
            self.terminate("switch", [index], [(b, list(v)) for b, v in ways])
            return
        if name == "return":
            control = self.controls[0]
            self.terminate("jump", targets=[(control["end"], stack[len(stack) - len(
                control["results"]):])])
            return
        if name == "unreachable":
            self.terminate("unreachable")
            return
        if name == "drop":
            self.pop()
            return
        if name == "select":
            condition = self.pop()
            b = self.pop()
            a = self.pop()
            self.emit("select", a.type, [a, b, condition], a.type)
            return
        if name == "local.get":
            stack.append(self.read_local(immediate))
            return
        if name in ("local.set", "local.tee"):
            value = stack[-1] if name == "local.tee" else self.pop()
            self.write_local(immediate, value)
            return
        if name == "global.get":
            value_type = self.global_types[immediate]
            self.emit("global_get", value_type, [], value_type, immediate)
            return
        if name == "global.set":
            value = self.pop()
            self.emit("global_set", value.type, [value], None, immediate)
            return
        if name == "call":
            callee = self.module.functions[immediate]
            args = self.pop_many(len(callee.params))
            if len(callee.results) > 1:
                raise Refusal(f"several results (multi-value) in {callee.name}")
            result = callee.results[0] if callee.results else None
            op = "import" if callee.imported else "call"
            self.emit(op, result or "i32", args, result, immediate)
            return
        if name == "memory.size":
            self.emit("memory_size", "i32", [], "i32")
            return
        if name == "memory.grow":
            self.emit("memory_grow", "i32", [self.pop()], "i32")
            return
        value_type, _, op = name.partition(".")
        if op == "const":
            stack.append(self.constant(value_type, immediate))
            return
        if op.startswith("load"):
            address = self.pop()
            size, signed = SIGNED_LOADS.get(op, (4 if value_type == "i32" else 8, False))
            self.emit("load", value_type, [address], value_type, (size, signed, immediate))
            return
        if op.startswith("store"):
            value = self.pop()
            address = self.pop()
            size = STORES.get(op, 4 if value_type == "i32" else 8)
            self.emit("store", value_type, [address, value], None, (size, immediate))
            return
        if op in ir.COMPARE:
            b = self.pop()
            a = self.pop()
            self.emit(op, value_type, [a, b], "i32")
            return
        if op == "eqz":
            self.emit("eqz", value_type, [self.pop()], "i32")
            return
        if op == "wrap_i64":
            self.emit("wrap", "i64", [self.pop()], "i32")
            return
        if op in ("extend_i32_s", "extend_i32_u"):
            self.emit("extend_" + op[-1], "i32", [self.pop()], "i64")
            return
        if op in ir.BINARY:
            b = self.pop()
            a = self.pop()
            self.emit(op, value_type, [a, b], value_type)
            return
        if op in ir.UNARY:
            self.emit(op, value_type, [self.pop()], value_type)
            return
        raise Refusal(f"the instruction {name} in {self.source.name}")



def lift(module, source, global_types):
    """global_types: each global's type, a test image's own globals too."""
    lifter = Lifter(module, source)
    lifter.global_types = global_types
    return lifter.lift()
