#!/usr/bin/python3
"""MORVIK.COM's two codes counted instruction by instruction in a CPU
emulator (Unicorn, which runs as a 386 or later):
  dos_instructions.py MORVIK.COM MORVIK386.COM
runs the whole file from 100h (its start picks the 386 code) and then from
the first byte after the 386 code (the 8086 code), each with the BIOS and
DOS calls it makes answered here, the vertical retrace toggling at each
read and a key pressed after a few palette passes. Prints a line a code:
  CODE bytes B picture N pass P stack S
the code's bytes, the instructions from the switch to mode 13h to the
first retrace wait (the whole picture drawn), those of one palette pass
(from one retrace to the next) and the bytes of stack it used."""

import sys

from unicorn import UC_ARCH_X86, UC_HOOK_CODE, UC_HOOK_INSN, UC_HOOK_INTR, UC_MODE_16, Uc
from unicorn.x86_const import (UC_X86_INS_IN, UC_X86_INS_OUT, UC_X86_REG_AX, UC_X86_REG_BP,
                               UC_X86_REG_BX, UC_X86_REG_CS, UC_X86_REG_CX, UC_X86_REG_DS,
                               UC_X86_REG_DX, UC_X86_REG_EFLAGS, UC_X86_REG_ES, UC_X86_REG_SP,
                               UC_X86_REG_SS)

SEGMENT = 0x1000
PASSES = 4
ZERO_FLAG, CARRY_FLAG = 0x40, 0x01
INPUT_STATUS_PORT, RETRACE_BIT = 0x3DA, 0x08


def count(program, start):
    uc = Uc(UC_ARCH_X86, UC_MODE_16)
    uc.mem_map(0, 0x110000)
    base = SEGMENT * 16
    uc.mem_write(base, b"\xCD\x20" + (0xA000).to_bytes(2, "little"))  # the PSP's start
    uc.mem_write(base + 0x100, program)
    uc.mem_write(0xFFA6E, bytes((i * 37 + 11) & 0xFF for i in range(1024)))  # a font
    for register in (UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS):
        uc.reg_write(register, SEGMENT)
    uc.reg_write(UC_X86_REG_SP, 0xFFFE)
    state = {"executed": 0, "mode_at": None, "retraces": [], "reads": 0, "least_sp": 0xFFFE}

    def code(uc, address, size, _):
        state["executed"] += 1
        state["least_sp"] = min(state["least_sp"], uc.reg_read(UC_X86_REG_SP))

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
            elif ax == 0x1130:
                uc.reg_write(UC_X86_REG_ES, 0xF000)
                uc.reg_write(UC_X86_REG_BP, 0xFA6E)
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
            elif function == 0x35:
                uc.reg_write(UC_X86_REG_ES, 0x0070)
                uc.reg_write(UC_X86_REG_BX, 0x0123)
            elif function == 0x4C:
                uc.emu_stop()
            flags(uc, 0, CARRY_FLAG)
        elif number == 0x20:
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
    uc.hook_add(UC_HOOK_INTR, interrupt)
    uc.hook_add(UC_HOOK_INSN, port_in, None, 1, 0, UC_X86_INS_IN)
    uc.hook_add(UC_HOOK_INSN, lambda *_: None, None, 1, 0, UC_X86_INS_OUT)
    uc.emu_start(base + start, 0, count=50_000_000)
    retraces = state["retraces"]
    if state["mode_at"] is None or len(retraces) <= PASSES:
        raise SystemExit("dos_instructions: the program did not reach its palette passes")
    return retraces[0] - state["mode_at"], retraces[PASSES] - retraces[PASSES - 1], \
        0xFFFE - state["least_sp"]


def main():
    with open(sys.argv[1], "rb") as f:
        program = f.read()
    with open(sys.argv[2], "rb") as f:
        code386 = len(f.read())
    for name, start, size in (("386", 0x100, code386),
                              ("8086", 0x100 + code386, len(program) - code386)):
        picture, a_pass, stack = count(program, start)
        print(f"{name} bytes {size} picture {picture} pass {a_pass} stack {stack}")


if __name__ == "__main__":
    main()
