"""Reads a WebAssembly module (the binary format, MVP) into plain tables.

Only what the translator needs is kept: types, imports, functions with
their locals and decoded instructions, globals, memory, data, exports.
Anything else in the module (a start function, passive data, imports other
than functions and globals) is refused by name. What one function uses and the
translator does not translate (floating point, call_indirect, multi-value
blocks) is kept as that function's refusal, raised only when the function
is translated: a module's other functions stay translatable.
"""

import struct


class Refusal(Exception):
    """A feature the translator does not translate; the build stops."""


VALUE_TYPES = {0x7F: "i32", 0x7E: "i64", 0x7D: "f32", 0x7C: "f64", 0x70: "funcref",
               0x6F: "externref"}
# What the translator says when it meets a type it does not translate.
UNTRANSLATED_TYPES = {"f32": "floating point", "f64": "floating point",
                      "funcref": "reference types", "externref": "reference types"}

# Opcode -> (name, immediate kind).
OPCODES = {
    0x00: ("unreachable", None), 0x01: ("nop", None), 0x02: ("block", "block"),
    0x03: ("loop", "block"), 0x04: ("if", "block"), 0x05: ("else", None),
    0x0B: ("end", None), 0x0C: ("br", "u32"), 0x0D: ("br_if", "u32"),
    0x0E: ("br_table", "table"), 0x0F: ("return", None), 0x10: ("call", "u32"),
    0x11: ("call_indirect", "u32u32"), 0x1A: ("drop", None), 0x1B: ("select", None),
    0x1C: ("select", "types"),
    0x20: ("local.get", "u32"), 0x21: ("local.set", "u32"), 0x22: ("local.tee", "u32"),
    0x23: ("global.get", "u32"), 0x24: ("global.set", "u32"),
    0x28: ("i32.load", "mem"), 0x29: ("i64.load", "mem"), 0x2A: ("f32.load", "mem"),
    0x2B: ("f64.load", "mem"), 0x2C: ("i32.load8_s", "mem"), 0x2D: ("i32.load8_u", "mem"),
    0x2E: ("i32.load16_s", "mem"), 0x2F: ("i32.load16_u", "mem"),
    0x30: ("i64.load8_s", "mem"), 0x31: ("i64.load8_u", "mem"), 0x32: ("i64.load16_s", "mem"),
    0x33: ("i64.load16_u", "mem"), 0x34: ("i64.load32_s", "mem"), 0x35: ("i64.load32_u", "mem"),
    0x36: ("i32.store", "mem"), 0x37: ("i64.store", "mem"), 0x38: ("f32.store", "mem"),
    0x39: ("f64.store", "mem"), 0x3A: ("i32.store8", "mem"), 0x3B: ("i32.store16", "mem"),
    0x3C: ("i64.store8", "mem"), 0x3D: ("i64.store16", "mem"), 0x3E: ("i64.store32", "mem"),
    0x3F: ("memory.size", "u8"), 0x40: ("memory.grow", "u8"),
    0x41: ("i32.const", "s32"), 0x42: ("i64.const", "s64"), 0x43: ("f32.const", "f32"),
    0x44: ("f64.const", "f64"),
}
_NUMERIC = [
    "i32.eqz", "i32.eq", "i32.ne", "i32.lt_s", "i32.lt_u", "i32.gt_s", "i32.gt_u", "i32.le_s",
    "i32.le_u", "i32.ge_s", "i32.ge_u", "i64.eqz", "i64.eq", "i64.ne", "i64.lt_s", "i64.lt_u",
    "i64.gt_s", "i64.gt_u", "i64.le_s", "i64.le_u", "i64.ge_s", "i64.ge_u", "f32.eq", "f32.ne",
    "f32.lt", "f32.gt", "f32.le", "f32.ge", "f64.eq", "f64.ne", "f64.lt", "f64.gt", "f64.le",
    "f64.ge", "i32.clz", "i32.ctz", "i32.popcnt", "i32.add", "i32.sub", "i32.mul", "i32.div_s",
    "i32.div_u", "i32.rem_s", "i32.rem_u", "i32.and", "i32.or", "i32.xor", "i32.shl",
    "i32.shr_s", "i32.shr_u", "i32.rotl", "i32.rotr", "i64.clz", "i64.ctz", "i64.popcnt",
    "i64.add", "i64.sub", "i64.mul", "i64.div_s", "i64.div_u", "i64.rem_s", "i64.rem_u",
    "i64.and", "i64.or", "i64.xor", "i64.shl", "i64.shr_s", "i64.shr_u", "i64.rotl", "i64.rotr",
]
for _i, _name in enumerate(_NUMERIC):
    OPCODES[0x45 + _i] = (_name, None)
# 0x8B to 0xBF: floating point and conversions; 0xC0 to 0xC4: sign extension.
for _code, _name in [(0xA7, "i32.wrap_i64"), (0xAC, "i64.extend_i32_s"),
                     (0xAD, "i64.extend_i32_u"), (0xC0, "i32.extend8_s"),
                     (0xC1, "i32.extend16_s"), (0xC2, "i64.extend8_s"),
                     (0xC3, "i64.extend16_s"), (0xC4, "i64.extend32_s")]:
    OPCODES[_code] = (_name, None)


class Reader:
    def __init__(self, data, position=0, end=None):
        self.data = data
        self.position = position
        self.end = len(data) if end is None else end

    def byte(self):
        if self.position >= self.end:
            raise Refusal("the module ends early")
        value = self.data[self.position]
        self.position += 1
        return value

    def leb128(self):
        """A LEB128 number's bits, their count and its last byte."""
        result = shift = 0
        while True:
            b = self.byte()
            result |= (b & 0x7F) << shift
            shift += 7
            if not b & 0x80:
                return result, shift, b

    def unsigned(self):
        return self.leb128()[0]

    def signed(self, bits):
        result, shift, last = self.leb128()
        if last & 0x40:
            result -= 1 << shift
        return result & ((1 << bits) - 1)

    def take(self, count):
        if self.position + count > self.end:
            raise Refusal("the module ends early")
        chunk = self.data[self.position:self.position + count]
        self.position += count
        return chunk

    def name(self):
        return self.take(self.unsigned()).decode("utf-8")

    def value_type(self):
        code = self.byte()
        if code not in VALUE_TYPES:
            raise Refusal(f"value type 0x{code:02X}")
        return VALUE_TYPES[code]


class Function:
    def __init__(self, index, name, params, results):
        self.index = index
        self.name = name
        self.params = params
        self.results = results
        self.locals = []  # beyond the parameters
        self.body = []  # (opcode name, immediate)
        self.imported = False
        self.import_name = None
        self.refusal = None  # what its body uses that is not translated
        self.wasm_bytes = 0  # its body's size in the module


class Module:
    def __init__(self):
        self.types = []
        self.functions = []  # imports first, as the index space has them
        self.globals = []  # (type, mutable, initial value)
        self.memory_pages = None  # (initial, maximum)
        self.data = []  # (address, bytes)
        self.exports = {}  # name -> function index
        self.global_exports = {}  # name -> global index
        self.imported_globals = {}  # index -> "module.field"
        self.global_names = {}


def _block_type(reader):
    code = reader.data[reader.position]
    if code == 0x40:
        reader.position += 1
        return []
    if code in VALUE_TYPES:
        reader.position += 1
        return [VALUE_TYPES[code]]
    raise Refusal("a block with parameters or several results (multi-value)")


class GlobalGet:
    """An initializer that is an imported global's value."""

    def __init__(self, index):
        self.index = index


def _constant_expression(reader):
    opcode = reader.byte()
    if opcode == 0x41:
        value = reader.signed(32)
    elif opcode == 0x42:
        value = reader.signed(64)
    elif opcode in (0x43, 0x44):
        value = reader.take(4 if opcode == 0x43 else 8)  # floating point, refused where used
    elif opcode == 0x23:
        value = GlobalGet(reader.unsigned())  # an imported global's value
    elif opcode == 0xD0:
        value = reader.byte()  # ref.null: reference types, refused where used
    elif opcode == 0xD2:
        value = reader.unsigned()  # ref.func
    else:
        raise Refusal(f"an initializer other than a constant (opcode 0x{opcode:02X})")
    if reader.byte() != 0x0B:
        raise Refusal("an initializer of more than one instruction")
    return value


def _decode_body(reader, function):
    body = []
    try:
        _decode_instructions(reader, function, body)
    except Refusal as refusal:
        function.refusal = f"{refusal} in {function.name}"
    return body


def _decode_instructions(reader, function, body):
    while reader.position < reader.end:
        opcode = reader.byte()
        if opcode == 0xFC:
            raise Refusal(f"the extended instruction 0xFC {reader.unsigned()}")
        if opcode not in OPCODES:
            if 0xD0 <= opcode <= 0xD2:
                raise Refusal(f"reference types (opcode 0x{opcode:02X})")
            if opcode in (0x25, 0x26):
                raise Refusal(f"tables (opcode 0x{opcode:02X})")
            if 0x8B <= opcode <= 0xBF:
                raise Refusal(f"floating point (opcode 0x{opcode:02X})")
            raise Refusal(f"the instruction 0x{opcode:02X}")
        name, kind = OPCODES[opcode]
        if name.startswith(("f32.", "f64.")):
            raise Refusal(f"floating point ({name})")
        if name == "call_indirect":
            raise Refusal("call_indirect (tables)")
        if kind is None:
            immediate = None
        elif kind == "block":
            immediate = _block_type(reader)
        elif kind == "u32":
            immediate = reader.unsigned()
        elif kind == "u8":
            immediate = reader.byte()
        elif kind == "types":
            for _ in range(reader.unsigned()):
                reader.value_type()
            immediate = None
        elif kind == "u32u32":
            immediate = (reader.unsigned(), reader.unsigned())
        elif kind == "table":
            targets = [reader.unsigned() for _ in range(reader.unsigned())]
            immediate = (targets, reader.unsigned())
        elif kind == "mem":
            reader.unsigned()  # alignment: a hint only
            immediate = reader.unsigned()
        elif kind == "s32":
            immediate = reader.signed(32)
        elif kind == "s64":
            immediate = reader.signed(64)
        elif kind == "f32":
            immediate = struct.unpack("<f", reader.take(4))[0]
        else:
            immediate = struct.unpack("<d", reader.take(8))[0]
        body.append((name, immediate))


def _read_memory(part, module):
    count = part.unsigned()
    if count > 1:
        raise Refusal("a module with more than one memory")
    if count:
        flags = part.unsigned()
        initial = part.unsigned()
        maximum = part.unsigned() if flags & 1 else None
        module.memory_pages = (initial, maximum)


def read_module(data):
    if data[:8] != b"\0asm\1\0\0\0":
        raise Refusal("not a WebAssembly module of version 1")
    module = Module()
    reader = Reader(data, 8)
    defined_types = []
    function_names = {}
    bodies = []
    while reader.position < reader.end:
        section = reader.byte()
        size = reader.unsigned()
        part = Reader(data, reader.position, reader.position + size)
        reader.position += size
        if section == 0:
            if part.name() == "name":
                while part.position < part.end:
                    kind = part.byte()
                    length = part.unsigned()
                    sub = Reader(data, part.position, part.position + length)
                    part.position = sub.end
                    if kind == 1:
                        for _ in range(sub.unsigned()):
                            index = sub.unsigned()
                            function_names[index] = sub.name()
                    elif kind == 7:
                        for _ in range(sub.unsigned()):
                            index = sub.unsigned()
                            module.global_names[index] = sub.name()
        elif section == 1:
            for _ in range(part.unsigned()):
                if part.byte() != 0x60:
                    raise Refusal("a type other than a function type")
                params = [part.value_type() for _ in range(part.unsigned())]
                results = [part.value_type() for _ in range(part.unsigned())]
                module.types.append((params, results))
        elif section == 2:
            for _ in range(part.unsigned()):
                module_name, field = part.name(), part.name()
                kind = part.byte()
                if kind == 3:
                    # A value from outside, refused where it is read.
                    value_type = part.value_type()
                    mutable = part.byte() == 1
                    module.imported_globals[len(module.globals)] = f"{module_name}.{field}"
                    module.globals.append((value_type, mutable, 0))
                    continue
                if kind != 0:
                    what = {1: "a table", 2: "a memory"}.get(kind, "not a function")
                    raise Refusal(f"the import {module_name}.{field}, {what}")
                params, results = module.types[part.unsigned()]
                function = Function(len(module.functions), field, params, results)
                function.imported = True
                function.import_name = field
                module.functions.append(function)
        elif section == 3:
            defined_types = [part.unsigned() for _ in range(part.unsigned())]
        elif section == 4:
            if part.unsigned():
                part.byte()
                flags = part.unsigned()
                part.unsigned()
                if flags & 1:
                    part.unsigned()
                # A table alone is harmless; a use of it (call_indirect) is refused.
        elif section == 5:
            _read_memory(part, module)
        elif section == 6:
            for _ in range(part.unsigned()):
                value_type = part.value_type()
                mutable = part.byte() == 1
                value = _constant_expression(part)
                if isinstance(value, GlobalGet):
                    origin = module.imported_globals.get(value.index, f"global {value.index}")
                    module.imported_globals[len(module.globals)] = origin
                    value = 0
                module.globals.append((value_type, mutable, value))
        elif section == 7:
            for _ in range(part.unsigned()):
                name = part.name()
                kind = part.byte()
                index = part.unsigned()
                if kind == 0:
                    module.exports[name] = index
                elif kind == 3:
                    module.global_exports[name] = index
        elif section == 8:
            raise Refusal("a start function")
        elif section == 9:
            pass  # function pointers, for call_indirect, which is refused where used
        elif section == 10:
            count = part.unsigned()
            for _ in range(count):
                size = part.unsigned()
                bodies.append(Reader(data, part.position, part.position + size))
                part.position += size
        elif section == 11:
            for _ in range(part.unsigned()):
                flags = part.unsigned()
                if flags != 0:
                    raise Refusal("a passive data segment or one of another memory")
                address = _constant_expression(part)
                if not isinstance(address, int):
                    raise Refusal("a data segment at an address that is not a constant")
                module.data.append((address, part.take(part.unsigned())))
        elif section == 12:
            part.unsigned()
        else:
            raise Refusal(f"the section {section}")
    imported = len(module.functions)
    for i, type_index in enumerate(defined_types):
        params, results = module.types[type_index]
        index = imported + i
        function = Function(index, function_names.get(index, f"function {index}"), params, results)
        body = bodies[i]
        function.wasm_bytes = body.end - body.position
        for _ in range(body.unsigned()):
            count = body.unsigned()
            function.locals += [body.value_type()] * count
        function.body = _decode_body(body, function)
        module.functions.append(function)
    for function in module.functions:
        if function.imported and function.index in function_names:
            function.name = function_names[function.index]
    return module
