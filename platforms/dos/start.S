# Start-up of a .COM built from C++: DOS enters at 100h with CS = DS = ES = SS
# and SP near the top of the segment. The C++ code is 32-bit code run with
# operand-size prefixes (.code16gcc), so it needs a 386, the upper half of
# ESP clear, a zeroed .bss and the direction flag clear.
#undef i386  /* the compiler's macro; here it names the processor for .arch */
        .code16
        .section .start, "ax"
        .globl _start
_start:
# Older processors run the same program as 8086 code, which every program
# built this way carries right after this one (add_8086_program's PREFIX).
# An 8086 or 80186 keeps FLAGS bits 12 to 15 set whatever is written, and
# that test needs only 8086 instructions.
        .arch   i8086
        pushf
        xorw    %ax, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        popf
        andb    $0xF0, %ah
        cmpb    $0xF0, %ah
        je      not_386_code
# A 286 or later: try a 386 instruction, with the invalid-opcode exception
# (INT 6), which a 286 raises for it, leading to not_386. (Emulators do not
# all let real-mode POPF set IOPL and NT, the other usual test.)
        .arch   i286
        movw    $0x3506, %ax
        int     $0x21                   # the vector in ES:BX
        pushw   %es
        pushw   %bx
        movw    $0x2506, %ax
        movw    $on_invalid_opcode, %dx
        int     $0x21
        movb    $1, %cl
        .byte   0x0F, 0xA0, 0x0F, 0xA1  # push %fs; pop %fs: 386 instructions
        jmp     restore_vector
on_invalid_opcode:                      # return to not_386 instead
        movw    %sp, %bp
        movw    $not_386, (%bp)
        iret
not_386:
        movb    $0, %cl
restore_vector:
        popw    %dx
        popw    %ds
        movw    $0x2506, %ax
        int     $0x21
        pushw   %cs
        popw    %ds
        pushw   %cs
        popw    %es
        testb   %cl, %cl
        jnz     is_386
not_386_code:
        jmp     __image_end
is_386:
        .arch   i386
        movzwl  %sp, %esp
        cld
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        calll   ProgramMain
        # ProgramMain ends the process itself; this is only a safety net.
        movw    $0x4CFF, %ax
        int     $0x21

# INT 1Bh (Ctrl-Break): set the byte whose address the C++ side left in
# break_flag_address, and nothing else. A BIOS calls it from its keyboard
# handler with DS = 0040h, so only CS is ours here.
        .globl  DosBreakHandler
        .globl  DosIgnoreBreak
DosBreakHandler:
        pushw   %bx
        movw    %cs:break_flag_address, %bx
        movb    $1, %cs:(%bx)
        popw    %bx
DosIgnoreBreak:                         # INT 23h while the program runs
        iret

        .data
        .globl  break_flag_address
break_flag_address:
        .word   0

        .section .note.GNU-stack, "", @progbits
