# Start-up of a .COM built from C++: DOS enters at 100h with CS = DS = ES = SS
# and SP near the top of the segment. The C++ code is 32-bit code run with
# operand-size prefixes (.code16gcc), so it needs the upper half of ESP clear,
# a zeroed .bss, the direction flag clear and an initialised FPU.
        .code16
        .section .start, "ax"
        .globl _start
_start:
        movzwl  %sp, %esp
        cld
        fninit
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

        .data
        .globl  break_flag_address
break_flag_address:
        .word   0

        .section .note.GNU-stack, "", @progbits
