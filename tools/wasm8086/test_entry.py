"""A test image: the module's exports called one after another, each with
arguments a test writes into the image, each result printed.

For the export number K of the list the image has:
  test_entry_K      its entry stub: a function of the program's own that
                    reads the arguments from globals, calls the export as
                    any call is made, and stores the result in a global;
  test_arguments_K  those arguments' globals, one after another (4 bytes
                    an i32, 8 an i64), and test_result_K, the result's.
The start-up calls test_main, which runs the calls listed at test_calls:
each is
  dw stub, arguments address, argument bytes, <the argument bytes>,
     result address, result bytes
and the list ends with a word 0. Each call prints its result in
hexadecimal, most significant digit first, and a line end (a call without
a result prints the line end alone). A trap prints the run-time's stop
message and ends the program, as in any program.

A module without memory gives a .COM (org 0x100), which runs under DOS. One
with memory has its 64 KiB to itself but for the image and the stack: the
image lies at TEST_ORIGIN, above the lower half, and the stack below
TEST_STACK_TOP, below the top 4 KiB, the addresses the tests use. It runs
only in an emulator that loads it so.
"""

from wasm_module import UNTRANSLATED_TYPES, Function, Refusal

TEST_ORIGIN = 0x8000
TEST_STACK_TOP = 0xF000
TEST_CALLS_BYTES = 4096

DISPATCHER = """\
test_start:                             ; the data at address 0, then the calls
        mov si, test_data_at_zero
        xor di, di
        mov cx, test_data_at_zero_bytes
        rep movsb
test_main:
        mov si, test_calls
.next:
        lodsw                           ; the stub; 0 after the last call
        test ax, ax
        jz .done
        mov bx, ax
        lodsw                           ; its arguments: where, how many bytes
        mov di, ax
        lodsw
        mov cx, ax
        push ds
        pop es
        rep movsb
        lodsw                           ; its result: where, how many bytes
        mov di, ax
        lodsw
        push si
        push di
        push ax
        call bx
        cld
        pop cx
        pop bx
        add bx, cx
.byte:
        jcxz .line_end
        dec bx
        mov al, [bx]
        call test_print_byte
        dec cx
        jmp .byte
.line_end:
        mov dl, 13
        call test_print_character
        mov dl, 10
        call test_print_character
        pop si
        jmp .next
.done:
        ret

test_print_byte:                        ; AL as two hexadecimal digits
        push cx
        push ax
        mov cl, 4
        shr al, cl
        call test_print_digit
        pop ax
        and al, 0x0F
        call test_print_digit
        pop cx
        ret

test_print_digit:                       ; AL below 16
        add al, '0'
        cmp al, '9'
        jbe .decimal
        add al, 'A' - '9' - 1
.decimal:
        mov dl, al
test_print_character:                   ; DL
        mov ah, 0x02
        int 0x21
        ret
"""


def stub(program, k, name):
    """Export K's entry stub, a function whose body is the WebAssembly of a
    call: global.get of each argument, call, global.set of the result."""
    module = program.module
    index = program.exported_function(name)
    callee = module.functions[index]
    for value_type in callee.params + callee.results:
        if value_type not in ("i32", "i64"):
            raise Refusal(f"{UNTRANSLATED_TYPES[value_type]} (a {value_type} parameter or result) "
                          f"in {callee.name}")
    if len(callee.results) > 1:
        raise Refusal(f"several results (multi-value) in {callee.name}")
    arguments = [program.add_global(value_type) for value_type in callee.params]
    results = [program.add_global(value_type) for value_type in callee.results]
    function = Function(len(module.functions) + k, f"the test entry of {callee.name}", [], [])
    function.body = [("global.get", g) for g in arguments] + [("call", index)] + \
        [("global.set", g) for g in results] + [("end", None)]
    first = len(module.globals) if not arguments and not results else (arguments + results)[0]
    labels = [f"test_entry_{k} equ {program.symbol(function.index)}",
              f"test_arguments_{k} equ global_{first}" if arguments else
              f"test_arguments_{k} equ 0",
              f"test_result_{k} equ global_{results[0]}" if results else
              f"test_result_{k} equ 0"]
    return index, function, labels


def write_test_image(program, names, runtime_path, output):
    module = program.module
    roots, stubs, labels = [], [], []
    for k, name in enumerate(names):
        index, function, stub_labels = stub(program, k, name)
        roots.append(index)
        stubs.append(function)
        labels += stub_labels
    program.translate(roots, stubs)
    # The start-up's table of data ends at an address 0: data there is the
    # image's own to copy.
    at_zero = b"".join(data for address, data in module.data if address == 0)
    module.data = [(address, data) for address, data in module.data if address != 0]
    with_memory = module.memory_pages is not None
    if with_memory:
        ends = [address + len(data) for address, data in module.data]
        if max(ends, default=0) > TEST_ORIGIN:
            raise Refusal(f"data past {TEST_ORIGIN:#x}, where a test image lies")
        origin, base, top = TEST_ORIGIN, 0, TEST_ORIGIN
    else:
        origin, base, top = 0x100, 0xFFFF, 0xFFFF
    out = program.header(origin)
    out.append(f"module_memory_base equ {base}")
    out.append(f"module_memory_top equ {top}")
    # The stack lies above the image.
    out.append(f"stack_floor equ program_end + {program.interrupt_reserve}")
    out.append(f"stack_needed equ stack_floor + {max([program.depth(f.index) for f in stubs], default=0)}")
    out.append("module_entry equ test_start")
    out.append(f'%include "{runtime_path}"')
    out += DISPATCHER.splitlines()
    out += labels
    out += program.body()
    out.append("test_data_at_zero:")
    out += [f"        db {byte}" for byte in at_zero]
    out.append(f"test_data_at_zero_bytes equ {len(at_zero)}")
    out.append("test_calls:")
    out.append(f"        times {TEST_CALLS_BYTES} db 0")
    out.append("program_end:")
    with open(output, "w") as f:
        f.write("\n".join(out) + "\n")
