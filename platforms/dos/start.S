# Start-up of a .COM built from C++: DOS enters at 100h with CS = DS = ES = SS
# and SP near the top of the segment. The C++ code is 32-bit code run with
# operand-size prefixes (.code16gcc), so it needs a 386, the upper half of
# ESP clear, a zeroed .bss and the direction flag clear.
#undef i386  /* the compiler's macro; here it names the processor for .arch */
        .code16
        .section .start, "ax"
        .globl _start
_start:
# Refuse older processors in instructions that an 8086 runs. FLAGS bits 12
# to 15 read back as all ones on an 8086 or 80186 and as all zeros on a 286
# in real mode, whatever is written; a 386 keeps bits 12 to 14 as set.
        .arch   i8086
        pushf
        movw    $0x7000, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        popf
        andb    $0xF0, %ah
        jz      too_old
        cmpb    $0xF0, %ah
        jne     is_386
too_old:
        movw    $too_old_message, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4C01, %ax
        int     $0x21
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
# break_flag_address, and nothing else. DS is unknown here, so use CS.
        .globl  DosBreakHandler
DosBreakHandler:
        pushw   %bx
        movw    %cs:break_flag_address, %bx
        movb    $1, %cs:(%bx)
        popw    %bx
        iret

        .section .rodata
too_old_message:
        .ascii  "MORVIK needs a 386 or later processor.\r\n$"

        .data
        .globl  break_flag_address
break_flag_address:
        .word   0

        .section .note.GNU-stack, "", @progbits
