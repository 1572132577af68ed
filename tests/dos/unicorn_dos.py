"""A .COM run in a CPU emulator (Unicorn, which runs as a 386 or later), as
DOS would start it: the program at 100h of segment 1000h, its PSP's word at
2 the segment past its block, SP at FFFEh whatever the block (as DOSBox
0.74 starts one), the BIOS and DOS calls it makes answered here, the
vertical retrace toggling at each read and a key waiting after a few
palette passes. Used by the tests and by make bench."""

from unicorn import (UC_ARCH_X86, UC_HOOK_CODE, UC_HOOK_INSN, UC_HOOK_INTR, UC_HOOK_MEM_WRITE,
                     UC_MODE_16, Uc)
from unicorn.x86_const import (UC_X86_INS_IN, UC_X86_INS_OUT, UC_X86_REG_AX, UC_X86_REG_BP,
                               UC_X86_REG_BX, UC_X86_REG_CS, UC_X86_REG_CX, UC_X86_REG_DS,
                               UC_X86_REG_DX, UC_X86_REG_EFLAGS, UC_X86_REG_ES, UC_X86_REG_SP,
                               UC_X86_REG_SS)

SEGMENT = 0x1000
PASSES = 4
ZERO_FLAG, CARRY_FLAG = 0x40, 0x01
INPUT_STATUS_PORT, RETRACE_BIT = 0x3DA, 0x08
MAX_INSTRUCTIONS = 50_000_000


def run_program(program, start, paragraphs=0xA000 - SEGMENT, on_code=None):
    """Runs from offset start until the program ends. Gives the run as a
    dict: executed, mode_at (the instruction count at the switch to mode
    13h), retraces (the counts at each retrace seen), least_sp, exit_code
    (None if it did not end), output (what it printed) and past_block (the
    segment offsets it wrote at or past the end of its block). on_code, if
    given, is called with each instruction's segment offset and the run."""
    uc = Uc(UC_ARCH_X86, UC_MODE_16)
    uc.mem_map(0, 0x110000)
    base = SEGMENT * 16
    uc.mem_write(base, b"\xCD\x20" + (SEGMENT + paragraphs).to_bytes(2, "little"))
    uc.mem_write(base + 0x100, program)
    uc.mem_write(0xFFA6E, bytes((i * 37 + 11) & 0xFF for i in range(1024)))  # a font
    for register in (UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS):
        uc.reg_write(register, SEGMENT)
    uc.reg_write(UC_X86_REG_SP, 0xFFFE)
    state = {"executed": 0, "mode_at": None, "retraces": [], "reads": 0, "least_sp": 0xFFFE,
             "exit_code": None, "output": "", "past_block": set()}
    block_end = base + min(paragraphs * 16, 0x10000)

    def code(uc, address, size, _):
        state["executed"] += 1
        state["least_sp"] = min(state["least_sp"], uc.reg_read(UC_X86_REG_SP))
        if on_code:
            on_code(address - base, state)

    def write(uc, access, address, size, value, _):
        if block_end <= address < base + 0x10000:
            state["past_block"].add(address - base)

    def flags(uc, set_bits, clear_bits):
        value = uc.reg_read(UC_X86_REG_EFLAGS)
        uc.reg_write(UC_X86_REG_EFLAGS, (value | set_bits) & ~clear_bits)

    def interrupt(uc, number, _):
        ax = uc.reg_read(UC_X86_REG_AX)
        function = ax >> 8
        if number == 0x10:
            if ax == 0x1A00:  # the display: a VGA
                uc.reg_write(UC_X86_REG_AX, 0x1A)
                uc.reg_write(UC_X86_REG_BX, 0x08)
            elif function == 0x00 and ax & 0xFF == 0x13:
                state["mode_at"] = state["executed"]
            elif function == 0x0F:
                uc.reg_write(UC_X86_REG_AX, 0x5003)
                uc.reg_write(UC_X86_REG_BX, 0)
            elif function == 0x08:
                uc.reg_write(UC_X86_REG_AX, 0x0720)
        elif number == 0x16:
            if function == 0x01:  # a key waits once the passes are counted
                if len(state["retraces"]) > PASSES:
                    uc.reg_write(UC_X86_REG_AX, 0x3920)
                    flags(uc, 0, ZERO_FLAG)
                else:
                    flags(uc, ZERO_FLAG, 0)
            elif function == 0x00:
                uc.reg_write(UC_X86_REG_AX, 0x3920)
        elif number == 0x21:
            if function == 0x2C:
                uc.reg_write(UC_X86_REG_CX, 0x0C1E)
                uc.reg_write(UC_X86_REG_DX, 0x2A05)
            elif function == 0x09:
                text = bytes(uc.mem_read(base + uc.reg_read(UC_X86_REG_DX), 256))
                state["output"] += text.split(b"$")[0].decode("latin-1")
            elif function == 0x4C:
                state["exit_code"] = ax & 0xFF
                uc.emu_stop()
            flags(uc, 0, CARRY_FLAG)
        elif number == 0x20:
            state["exit_code"] = 0
            uc.emu_stop()

    def port_in(uc, port, size, _):
        if port != INPUT_STATUS_PORT:
            return 0
        state["reads"] += 1
        if state["reads"] % 2:
            state["retraces"].append(state["executed"])
            return RETRACE_BIT
        return 0

    uc.hook_add(UC_HOOK_CODE, code)
    uc.hook_add(UC_HOOK_MEM_WRITE, write)
    uc.hook_add(UC_HOOK_INTR, interrupt)
    uc.hook_add(UC_HOOK_INSN, port_in, None, 1, 0, UC_X86_INS_IN)
    uc.hook_add(UC_HOOK_INSN, lambda *_: None, None, 1, 0, UC_X86_INS_OUT)
    uc.emu_start(base + start, 0, count=MAX_INSTRUCTIONS)
    return state
