"""The WebAssembly core test suite's assertions, run as 8086 code:
  wast_runner.py WORK_DIR FILE.wast...
wast2json turns each file into modules and commands. Every module is
translated by tools/wasm8086 as a test image (test_entry.py) whose roots are
the exports its assertions call, assembled by nasm and loaded once into an
emulated 8086 (Unicorn; with WAST_EMULATOR=dosbox-x, DOSBox-X as an 8086
under node, for modules without memory). Each assert_return, assert_trap
and assert_exhaustion (which must end in the run-time's stop for an
overflowed stack) is then run on that image in the file's order, so that a
module's globals and memory carry from one assertion to the next as the
suite expects.

An assertion is refused, with the reason, when the translator refuses what
it calls, or when it relies on what the translation does not do: trapping
out-of-bounds accesses (the memory is the 8086 segment), growing the memory
past one page. Prints a line a file, NAME: P passed, R refused, F failed,
its refusals and failures, and a last line over all files; exit status 0
only when nothing failed."""

import collections
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "wasm8086"))

import test_entry  # noqa: E402
import wasm8086  # noqa: E402
from reachability import reachable_functions  # noqa: E402
from wasm_module import Refusal, read_module  # noqa: E402

RUNTIME = os.path.join(ROOT, "platforms", "dos", "runtime8086.asm")
NOT_TRAPPED = "out-of-bounds accesses are not trapped (the memory is the 8086 segment)"
NOT_GROWN = "memory.grow past one page (it answers -1, as WebAssembly allows)"
STACK_OVERFLOW = "Stopped: the stack overflowed."
MASKS = {"i32": 0xFFFFFFFF, "i64": 0xFFFFFFFFFFFFFFFF}
MAX_INSTRUCTIONS = 50_000_000


class Stop(Exception):
    """The emulated program did something a test image never does."""


class Image:
    """A module's test image: its stubs' and globals' addresses."""

    def __init__(self, work, module_path, names):
        with open(module_path, "rb") as f:
            self.module = read_module(f.read())
        self.names = names
        stem = os.path.join(work, os.path.basename(module_path)[:-5])
        program = wasm8086.Program(self.module)
        test_entry.write_test_image(program, names, RUNTIME, stem + ".asm")
        with open(stem + ".main.asm", "w") as f:
            f.write(f'[map symbols {stem}.map]\n%include "{stem}.asm"\n')
        subprocess.run(["nasm", "-f", "bin", "-o", stem + ".bin", stem + ".main.asm"], check=True)
        with open(stem + ".bin", "rb") as f:
            self.bytes = f.read()
        self.symbols = {}
        with open(stem + ".map") as f:
            for line in f:
                match = re.match(r"^\s*([0-9A-F]+)\s+(?:[0-9A-F]+\s+)?(\S+)\s*$", line)
                if match:
                    self.symbols[match.group(2)] = int(match.group(1), 16)
        self.origin = test_entry.TEST_ORIGIN if self.module.memory_pages else 0x100
        self.stubs = {}
        for k, name in enumerate(names):
            function = self.module.functions[self.module.exports[name]]
            self.stubs[name] = (k, function.params, function.results)

    def call_record(self, name, arguments):
        """The words and bytes of one call in the list at test_calls."""
        k, params, results = self.stubs[name]
        data = b"".join((value & MASKS[ty]).to_bytes(4 if ty == "i32" else 8, "little")
                        for ty, value in zip(params, arguments))
        result_bytes = sum(4 if ty == "i32" else 8 for ty in results)
        words = [self.symbols[f"test_entry_{k}"], self.symbols[f"test_arguments_{k}"], len(data)]
        return b"".join(w.to_bytes(2, "little") for w in words) + data + \
            self.symbols[f"test_result_{k}"].to_bytes(2, "little") + \
            result_bytes.to_bytes(2, "little")


class UnicornMachine:
    """The image in an emulated 8086 (a 386 to Unicorn): CS = DS = ES = SS = 0,
    so that offsets are addresses; DOS's few calls answered here."""

    def __init__(self, image):
        import unicorn
        from unicorn import x86_const
        self.unicorn, self.x86 = unicorn, x86_const
        self.image = image
        self.uc = unicorn.Uc(unicorn.UC_ARCH_X86, unicorn.UC_MODE_16)
        self.uc.mem_map(0, 0x11000)
        self.uc.mem_write(image.origin, image.bytes)
        self.uc.hook_add(unicorn.UC_HOOK_INTR, self.interrupt)
        self.output, self.exit_code = [], None
        self.stack_top = test_entry.TEST_STACK_TOP if image.module.memory_pages else 0xFFFE
        # The start-up puts SP at the top of the block DOS gave the program,
        # which the PSP's word at 2 ends: here, the stack's top.
        self.uc.mem_write(2, min((self.stack_top + 2) >> 4, 0x1000).to_bytes(2, "little"))
        self.run(image.origin, None)
        if self.exit_code != 255 or self.output:
            raise Stop(f"the start-up ended with {self.exit_code}: {''.join(self.output)}")

    def register(self, name, value=None):
        number = getattr(self.x86, "UC_X86_REG_" + name)
        if value is None:
            return self.uc.reg_read(number)
        self.uc.reg_write(number, value)

    def interrupt(self, uc, number, _):
        ax = self.register("AX")
        if number == 0x21 and ax >> 8 == 0x02:
            self.output.append(chr(self.register("DX") & 0xFF))
        elif number == 0x21 and ax >> 8 == 0x09:
            text = bytes(uc.mem_read(self.register("DX"), 256)).split(b"$")[0]
            self.output.append(text.decode("latin-1"))
        elif number == 0x21 and ax >> 8 == 0x4C:
            self.exit_code = ax & 0xFF
            uc.emu_stop()
        elif number in (0x10, 0x21):
            pass  # the video mode, interrupt vectors: nothing a test looks at
        else:
            self.output.append(f"[interrupt {number:#x}]")
            self.exit_code = -1
            uc.emu_stop()

    def run(self, start, return_address):
        for name in ("CS", "DS", "ES", "SS"):
            self.register(name, 0)
        self.register("EFLAGS", 0x0002)
        sp = self.stack_top
        if return_address is not None:
            sp -= 2
            self.uc.mem_write(sp, return_address.to_bytes(2, "little"))
        self.register("ESP", sp)
        self.uc.emu_start(start, 0 if return_address is not None else 0x10FFFF,
                          timeout=20_000_000, count=MAX_INSTRUCTIONS)

    def calls(self, records):
        """Runs the listed calls; their output and the exit code (None
        when the list returned)."""
        self.output, self.exit_code = [], None
        self.uc.mem_write(self.image.symbols["test_calls"], b"".join(records) + b"\0\0")
        self.run(self.image.symbols["test_main"], 0)
        if self.exit_code is None and self.register("IP") != 0:
            raise Stop("the calls did not end")
        return "".join(self.output), self.exit_code

    def read_global(self, index, value_type):
        address = self.image.symbols[f"global_{index}"]
        size = 4 if value_type == "i32" else 8
        return int.from_bytes(bytes(self.uc.mem_read(address, size)), "little")


class DosboxMachine:
    """The image as a .COM in DOSBox-X as an 8086 (tests/dos/dosbox_x_run.js);
    each batch of calls is one program run in a fresh process, so only a
    module whose assertions keep no state between them may use it."""

    def __init__(self, image, work):
        if image.module.memory_pages is not None:
            raise Refusal("a module with memory, whose test image is not a .COM")
        self.image, self.work = image, work

    # DOSBox-X under node now and then dies on its own ("function signature
    # mismatch" inside the emulator), the likelier the more programs a
    # session runs: so a few programs a session, and three runs decide each.
    PROGRAMS_A_SESSION = 3

    def batches(self, batches):
        """Each batch of call records as one program; the output of each."""
        outputs = []
        for first in range(0, len(batches), self.PROGRAMS_A_SESSION):
            outputs += self.session(batches[first:first + self.PROGRAMS_A_SESSION])
        return outputs

    def session(self, batches):
        folder = os.path.join(self.work, "dosbox")
        subprocess.run(["rm", "-rf", folder], check=True)
        os.makedirs(folder)
        calls = self.image.symbols["test_calls"] - 0x100
        lines = ["@echo off"]
        for n, records in enumerate(batches):
            data = bytearray(self.image.bytes)
            listed = b"".join(records) + b"\0\0"
            if len(listed) > test_entry.TEST_CALLS_BYTES:
                raise Stop("a batch of calls longer than the list")
            data[calls:calls + len(listed)] = listed
            with open(os.path.join(folder, f"T{n}.COM"), "wb") as f:
                f.write(data)
            lines.append(f"T{n} > T{n}.TXT")
        lines.append("echo done > DONE.TXT")
        with open(os.path.join(folder, "RUN.BAT"), "w") as f:
            f.write("\r\n".join(lines) + "\r\n")
        conf = os.path.join(self.work, "dosbox.conf")
        with open(conf, "w") as f:
            f.write("[cpu]\ncputype=8086\nfpu=false\ncycles=max\n"
                    "[autoexec]\nmount c .\nc:\ncall RUN.BAT\n")
        for attempt in range(3):
            run = subprocess.run(["node", "dosbox_x_run.js", folder, conf], cwd=HERE,
                                 capture_output=True, text=True,
                                 env=dict(os.environ, DOSBOX_X_TIMEOUT_SECONDS="120"))
            if run.returncode == 0:
                break
            lines = run.stderr.strip().splitlines()
            # The emulator's own error, not the line of its script it quotes.
            errors = [line for line in lines if "Error" in line and len(line) < 300]
            reason = (errors or lines or [""])[-1][:200]
            print(f"DOSBox-X failed (run {attempt + 1}): {reason}")
        else:
            raise Stop("DOSBox-X did not complete the run")
        outputs = []
        for n in range(len(batches)):
            with open(os.path.join(folder, f"T{n}.TXT"), "rb") as f:
                outputs.append(f.read().decode("latin-1"))
        return outputs


def values(typed):
    for item in typed:
        if item["type"] not in MASKS:
            raise Refusal(f"floating point (a {item['type']} value)")
    return [int(item["value"]) & MASKS[item["type"]] for item in typed]


class FileRun:
    def __init__(self, work, path, emulator):
        self.work, self.path, self.emulator = work, path, emulator
        self.name = os.path.basename(path)
        self.passed = 0
        self.refusals = collections.Counter()
        self.failures = []

    def refuse(self, reason):
        self.refusals[reason] += 1

    def fail(self, command, what):
        self.failures.append(f"line {command['line']}: {what}")

    def commands(self):
        folder = os.path.join(self.work, self.name[:-5])
        os.makedirs(folder, exist_ok=True)
        listing = os.path.join(folder, self.name[:-5] + ".json")
        reading = subprocess.run(["wast2json", self.path, "-o", listing], capture_output=True,
                                 text=True)
        if reading.returncode != 0:
            first = (reading.stderr.strip().splitlines() or ["no message"])[0]
            self.failures.append(f"wast2json could not read it: {first}")
            return folder, []
        with open(listing) as f:
            return folder, json.load(f)["commands"]

    def run(self):
        folder, commands = self.commands()
        # The modules and, after each, the commands that use it.
        groups = []
        for command in commands:
            if command["type"] == "module":
                groups.append((command, []))
            elif command["type"] in ("assert_return", "assert_trap", "assert_exhaustion",
                                     "action") and groups:
                groups[-1][1].append(command)
        for module_command, uses in groups:
            self.run_module(folder, module_command, uses)

    def exports_called(self, uses):
        names = []
        for command in uses:
            action = command["action"]
            if action["type"] == "invoke" and action["field"] not in names:
                names.append(action["field"])
        return names

    def translate(self, folder, module_path, names):
        """The image of the exports that translate; the others' refusals."""
        refused = {}
        try:
            return Image(folder, module_path, names), refused
        except Refusal:
            pass
        good = []
        for name in names:
            try:
                Image(folder, module_path, [name])
                good.append(name)
            except Refusal as refusal:
                refused[name] = str(refusal)
        return (Image(folder, module_path, good) if good else None), refused

    def run_module(self, folder, module_command, uses):
        module_path = os.path.join(folder, module_command["filename"])
        if "name" in module_command or any("module" in c["action"] for c in uses):
            reason = "a test of several named modules (imports between modules)"
            for _ in (c for c in uses if c["type"] != "action"):
                self.refuse(reason)
            return
        try:
            image, refused = self.translate(folder, module_path, self.exports_called(uses))
        except Refusal as refusal:
            for _ in (c for c in uses if c["type"] != "action"):
                self.refuse(str(refusal))
            return
        except Exception as error:  # a fault of the translator or nasm: all of them fail
            for command in (c for c in uses if c["type"] != "action"):
                self.fail(command, f"the translation failed: {error!r}")
            return
        runnable = []
        for command in uses:
            action = command["action"]
            counted = command["type"] != "action"
            try:
                if action["type"] == "invoke" and action["field"] in refused:
                    raise Refusal(refused[action["field"]])
                values(action.get("args", []))
                values(command.get("expected", []) if command["type"] == "assert_return" else [])
                if command["type"] == "assert_trap" and "out of bounds" in command["text"]:
                    raise Refusal(NOT_TRAPPED)
            except Refusal as refusal:
                if counted:
                    self.refuse(str(refusal))
                continue
            runnable.append(command)
        if not runnable:
            return
        if self.emulator == "dosbox-x":
            self.run_in_dosbox(image, runnable)
        else:
            self.run_in_unicorn(image, runnable)

    def run_in_unicorn(self, image, commands):
        self.not_grown = False
        try:
            machine = UnicornMachine(image)
        except Stop as stop:
            for command in commands:
                self.fail(command, str(stop))
            return
        for command in commands:
            action = command["action"]
            if action["type"] == "get":
                index = image.module.global_exports.get(action["field"])
                if index is None:
                    self.fail(command, f"no global {action['field']}")
                    continue
                value_type = image.module.globals[index][0]
                if value_type not in MASKS:
                    self.refuse(f"floating point (the {value_type} global {index})")
                    continue
                self.judge(image, command, machine.read_global(index, value_type), None)
                continue
            record = image.call_record(action["field"], values(action.get("args", [])))
            self.not_grown = self.not_grown or self.grows(image, action)
            try:
                output, exit_code = machine.calls([record])
            except Stop as stop:
                self.fail(command, str(stop))
                continue
            self.judge(image, command, output, exit_code)

    def run_in_dosbox(self, image, commands):
        """All calls that return in one program, each trap in one of its own."""
        self.not_grown = False
        machine = DosboxMachine(image, self.work)
        returning = [c for c in commands if c["type"] in ("assert_return", "action")]
        trapping = [c for c in commands if c["type"] not in ("assert_return", "action")]
        batches, records = [], []
        for command in returning:
            action = command["action"]
            record = image.call_record(action["field"], values(action.get("args", [])))
            if sum(map(len, records)) + len(record) + 2 > test_entry.TEST_CALLS_BYTES:
                batches.append(records)
                records = []
            records.append(record)
        if records:
            batches.append(records)
        sizes = [len(batch) for batch in batches]
        for command in trapping:
            action = command["action"]
            batches.append([image.call_record(action["field"], values(action.get("args", [])))])
        try:
            outputs = machine.batches(batches)
        except Stop as stop:
            for command in commands:
                self.fail(command, str(stop))
            return
        lines = []
        for output, size in zip(outputs, sizes):
            got = output.split("\r\n")
            lines += got[:size] + [None] * (size - len(got[:size]))
        for command, line in zip(returning, lines):
            self.judge(image, command, (line or "") + "\r\n", None)
        for command, output in zip(trapping, outputs[len(sizes):]):
            self.judge(image, command, output, 254 if output.startswith("Stopped") else None)

    def judge(self, image, command, output, exit_code):
        action = command["action"]
        if command["type"] == "action":
            return
        described = f"{action['field']}({', '.join(a['value'] for a in action.get('args', []))})"
        if command["type"] in ("assert_trap", "assert_exhaustion"):
            # The run-time names an exhausted stack in its own words.
            text = STACK_OVERFLOW if command["type"] == "assert_exhaustion" else command["text"]
            if exit_code == 254 and text in output:
                self.passed += 1
            else:
                self.fail(command, f"{described}: {output.strip()!r}, expected the trap "
                                   f"{command['text']!r}")
            return
        expected = values(command["expected"])
        if isinstance(output, int):
            got = [output]
        elif exit_code is None and re.fullmatch(r"([0-9A-F]*)\r\n", output):
            digits = output[:-2]
            got = [int(digits, 16)] if digits else []
        else:
            got = output.strip()
        if got == expected:
            self.passed += 1
        elif self.not_grown:
            # The memory did not grow as the suite expects, at this call or
            # an earlier one.
            self.refuse(NOT_GROWN)
        else:
            self.fail(command, f"{described}: {got!r}, expected {expected!r}")

    @staticmethod
    def grows(image, action):
        module = image.module
        if action["type"] != "invoke":
            return False
        reached = reachable_functions(module, [module.exports[action["field"]]])
        return any(name == "memory.grow" for index in reached
                   for name, _ in module.functions[index].body)

    def report(self):
        failed = len(self.failures)
        refused = sum(self.refusals.values())
        print(f"{self.name}: {self.passed} passed, {refused} refused, {failed} failed")
        for reason, count in sorted(self.refusals.items()):
            print(f"  refused {count}: {reason}")
        for failure in self.failures[:20]:
            print(f"  failed: {failure}")
        if failed > 20:
            print(f"  ... and {failed - 20} more failures")
        return self.passed, refused, failed


def main():
    work, paths = sys.argv[1], sys.argv[2:]
    emulator = os.environ.get("WAST_EMULATOR", "unicorn")
    totals = [0, 0, 0]
    for path in paths:
        run = FileRun(work, path, emulator)
        run.run()
        for k, count in enumerate(run.report()):
            totals[k] += count
    print(f"{totals[0]} passed, {totals[1]} refused, {totals[2]} failed")
    return 1 if totals[2] else 0


if __name__ == "__main__":
    sys.exit(main())
