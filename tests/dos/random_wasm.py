"""Random integer WebAssembly programs, with node's WebAssembly as the
reference, for the translator's differential test:
  random_wasm.py SEED MODULES OUTPUT.wast
writes MODULES modules, each of a few functions over i32 and i64 (every
integer operator, locals, bounded loops, br_table, if, select, calls with
narrow and wide parameters, loads and stores of every width), and after
each module assert_return commands whose expected results node computed
(wat2wasm makes the binary). The programs trap nowhere, so the calls of a
module may share its memory as they run in order: divisors are never 0 nor
-1, addresses stay within the module's first 16 KiB, loops count down from
a small constant, calls go only to functions defined before."""

import json
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TYPES = ("i32", "i64")
BITS = {"i32": 32, "i64": 64}
BINARY = ["add", "sub", "mul", "and", "or", "xor", "shl", "shr_s", "shr_u", "rotl", "rotr"]
DIVISION = ["div_s", "div_u", "rem_s", "rem_u"]
UNARY = ["clz", "ctz", "popcnt", "extend8_s", "extend16_s"]
COMPARE = ["eq", "ne", "lt_s", "lt_u", "gt_s", "gt_u", "le_s", "le_u", "ge_s", "ge_u"]
LOADS = {"i32": ["load", "load8_s", "load8_u", "load16_s", "load16_u"],
         "i64": ["load", "load8_s", "load8_u", "load16_s", "load16_u", "load32_s", "load32_u"]}
STORES = {"i32": ["store", "store8", "store16"], "i64": ["store", "store8", "store16", "store32"]}


class Generator:
    def __init__(self, rng):
        self.rng = rng

    def constant(self, ty):
        bits = BITS[ty]
        choice = self.rng.random()
        if choice < 0.4:
            value = self.rng.choice([0, 1, 2, 3, 7, 8, 15, 16, 31, 32, 63, 64, 255, 256, 320,
                                     32767, 32768, 65535, 65536, (1 << (bits - 1)) - 1,
                                     1 << (bits - 1), (1 << bits) - 1, (1 << bits) - 2])
        elif choice < 0.7:
            value = self.rng.randrange(-300, 300)
        else:
            value = self.rng.getrandbits(self.rng.choice([8, 16, 24, bits]))
        value &= (1 << bits) - 1
        if value >> (bits - 1):
            value -= 1 << bits
        return f"({ty}.const {value})"

    def expression(self, ty, depth, scope):
        rng = self.rng
        if depth <= 0 or rng.random() < 0.15:
            candidates = [n for n, t in scope["locals"] if t == ty]
            if candidates and rng.random() < 0.6:
                return f"(local.get {rng.choice(candidates)})"
            return self.constant(ty)
        sub = lambda t=ty: self.expression(t, depth - 1, scope)  # noqa: E731
        kind = rng.choices(["binary", "division", "unary", "compare", "convert", "select",
                            "load", "call", "tee", "eqz"],
                           [30, 6, 6, 8, 6, 4, 6, 5, 4, 3])[0]
        if kind == "binary":
            return f"({ty}.{rng.choice(BINARY)} {sub()} {sub()})"
        if kind == "division":
            # Never 0, never -1: the calls of a module share its memory, so
            # none may trap.
            held = scope["divisors"][ty]
            divisor = (f"(select ({ty}.const 3) (local.tee {held} ({ty}.or {sub()} ({ty}.const 1))) "
                       f"({ty}.eq (local.get {held}) ({ty}.const -1)))")
            return f"({ty}.{rng.choice(DIVISION)} {sub()} {divisor})"
        if kind == "unary":
            operator = rng.choice(UNARY + (["extend32_s"] if ty == "i64" else []))
            return f"({ty}.{operator} {sub()})"
        if kind == "compare" and ty == "i32":
            operand = rng.choice(TYPES)
            return f"({operand}.{rng.choice(COMPARE)} {sub(operand)} {sub(operand)})"
        if kind == "eqz" and ty == "i32":
            operand = rng.choice(TYPES)
            return f"({operand}.eqz {sub(operand)})"
        if kind == "convert":
            if ty == "i32":
                return f"(i32.wrap_i64 {sub('i64')})"
            return f"(i64.extend_i32_{rng.choice('su')} {sub('i32')})"
        if kind == "select":
            return f"(select {sub()} {sub()} {sub('i32')})"
        if kind == "load":
            return f"({ty}.{rng.choice(LOADS[ty])} offset={rng.randrange(0, 9)} {self.address(depth, scope)})"
        if kind == "call" and scope["callable"]:
            callee = rng.choice([f for f in scope["callable"] if f["result"] == ty] or [None])
            if callee:
                arguments = " ".join(sub(t) for t in callee["params"])
                return f"(call {callee['name']} {arguments})"
        if kind == "tee":
            candidates = [n for n, t in scope["locals"] if t == ty]
            if candidates:
                return f"(local.tee {rng.choice(candidates)} {sub()})"
        return f"({ty}.{rng.choice(BINARY)} {sub()} {sub()})"

    def address(self, depth, scope):
        return f"(i32.and {self.expression('i32', depth - 1, scope)} (i32.const 16368))"

    def statement(self, depth, scope):
        rng = self.rng
        kind = rng.choices(["set", "store", "loop", "if", "br_table"], [10, 4, 3, 3, 2])[0]
        if depth <= 0:
            kind = "set"
        if kind == "set":
            name, ty = rng.choice(scope["locals"])
            return f"(local.set {name} {self.expression(ty, 3, scope)})"
        if kind == "store":
            ty = rng.choice(TYPES)
            return (f"({ty}.{rng.choice(STORES[ty])} offset={rng.randrange(0, 9)} "
                    f"{self.address(3, scope)} {self.expression(ty, 3, scope)})")
        if kind == "loop":
            counter = scope["counters"][depth % len(scope["counters"])]
            body = " ".join(self.statement(depth - 1, scope) for _ in range(rng.randrange(1, 3)))
            return (f"(local.set {counter} (i32.const {rng.randrange(0, 6)})) "
                    f"(block (loop (br_if 1 (i32.eqz (local.get {counter}))) {body} "
                    f"(local.set {counter} (i32.sub (local.get {counter}) (i32.const 1))) "
                    f"(br 0)))")
        if kind == "if":
            return (f"(if {self.expression('i32', 2, scope)} "
                    f"(then {self.statement(depth - 1, scope)}) "
                    f"(else {self.statement(depth - 1, scope)}))")
        # br_table: one of three ways out, or the default, each with its own
        # statement after it.
        selector = self.expression("i32", 2, scope)
        targets = " ".join(str(rng.randrange(0, 4)) for _ in range(rng.randrange(1, 6)))
        inner = f"(br_table {targets} {rng.randrange(0, 4)} {selector})"
        for _ in range(4):
            inner = f"(block {inner}) {self.statement(depth - 1, scope)}"
        return f"(block {inner})"

    def function(self, index, defined):
        rng = self.rng
        params = [rng.choice(TYPES) for _ in range(rng.randrange(0, 4))]
        result = rng.choice(TYPES)
        local_types = [rng.choice(TYPES) for _ in range(rng.randrange(1, 4))]
        names = [f"$p{k}" for k in range(len(params))] + [f"$l{k}" for k in range(len(local_types))]
        scope = {"locals": list(zip(names, params + local_types)), "callable": defined,
                 "counters": ["$c0", "$c1", "$c2"], "divisors": {"i32": "$d", "i64": "$d64"}}
        statements = " ".join(self.statement(3, scope) for _ in range(rng.randrange(1, 5)))
        name = f"$f{index}"
        text = (f"(func {name} (export \"f{index}\") "
                + " ".join(f"(param {n} {t})" for n, t in zip(names, params))
                + f" (result {result}) "
                + " ".join(f"(local {n} {t})" for n, t in zip(names[len(params):], local_types))
                + " (local $c0 i32) (local $c1 i32) (local $c2 i32) (local $d i32) (local $d64 i64) "
                + f"{statements} {self.expression(result, 4, scope)})")
        return {"name": name, "export": f"f{index}", "params": params, "result": result,
                "text": text}

    def module(self):
        functions = []
        for index in range(self.rng.randrange(2, 6)):
            functions.append(self.function(index, list(functions)))
        text = "(module (memory 1)\n" + "\n".join(f["text"] for f in functions) + ")"
        calls = []
        for f in functions:
            for _ in range(3):
                arguments = [self.constant(t).split()[1][:-1] for t in f["params"]]
                calls.append((f, arguments))
        return text, calls


# Runs the calls in order on one instance and prints each result.
REFERENCE = r"""
const fs = require("fs");
const [wasm, callsPath] = process.argv.slice(1);
const calls = JSON.parse(fs.readFileSync(callsPath));
const instance = new WebAssembly.Instance(new WebAssembly.Module(fs.readFileSync(wasm)));
const results = calls.map(([name, types, args]) => {
  const values = args.map((a, k) => types[k] == "i64" ? BigInt(a) : Number(a));
  return String(instance.exports[name](...values));
});
console.log(JSON.stringify(results));
"""


def reference_results(text, calls, work):
    wat = os.path.join(work, "m.wat")
    wasm = os.path.join(work, "m.wasm")
    with open(wat, "w") as f:
        f.write(text)
    subprocess.run(["wat2wasm", wat, "-o", wasm], check=True)
    calls_path = os.path.join(work, "calls.json")
    with open(calls_path, "w") as f:
        json.dump([[c["export"], c["params"], a] for c, a in calls], f)
    output = subprocess.run(["node", "-e", REFERENCE, wasm, calls_path], check=True,
                            capture_output=True, text=True).stdout
    return json.loads(output)


def main():
    seed, count, output = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    generator = Generator(random.Random(seed))
    lines = [f";; Made by random_wasm.py with seed {seed}; not edited by hand."]
    with tempfile.TemporaryDirectory() as work:
        for _ in range(count):
            text, calls = generator.module()
            results = reference_results(text, calls, work)
            lines.append(text)
            for (f, arguments), result in zip(calls, results):
                args = " ".join(f"({t}.const {a})" for t, a in zip(f["params"], arguments))
                lines.append(f"(assert_return (invoke \"{f['export']}\" {args}) "
                             f"({f['result']}.const {result}))")
    with open(output, "w") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
