# Start-up of a .COM built from C++: DOS enters at 100h with CS = DS = ES = SS.
# The C++ code is 32-bit code run with operand-size prefixes (.code16gcc), so
# it needs a 386, the upper half of ESP clear, a zeroed .bss and the
# direction flag clear.
#undef i386  /* the compiler's macro; here it names the processor for .arch */
        .code16
        .section .start, "ax"
        .globl _start
_start:
        .arch   i8086
# SP as DOS left it cannot be trusted: MS-DOS puts it at the top of the
# block it gave the program, DOSBox 0.74 at FFFEh whatever the block, which
# can put the stack in the frame buffer. The top of the block is the PSP's
# word at 2 (the segment just past it): SP goes there before anything uses
# the stack, in one move.
        movw    2, %ax
        movw    %cs, %bx
        subw    %bx, %ax                # the block's paragraphs
        movw    $0xFFFE, %bx
        cmpw    $0x1000, %ax
        jae     1f
        movb    $4, %cl
        shlw    %cl, %ax
        movw    %ax, %bx
1:      movw    %bx, %sp
# INT 23h at an IRET before any DOS call: with BREAK=ON, MS-DOS acts on a
# typed Ctrl-C on its calls through INT 23h, and Ctrl-C is an ordinary key
# here. Every vector is written in the table itself, not by INT 21h 25h,
# which is such a call. DOS restores INT 23h from the PSP at the end.
        movw    $0x23 * 4, %bx
        movw    $ignore_dos_break, %dx
        movw    %cs, %cx
        call    write_vector
# Older processors run the same program as 8086 code, which every program
# built this way carries right after this one (add_8086_program's PREFIX).
# An 8086 or 80186 keeps FLAGS bits 12 to 15 set whatever is written, and
# that test needs only 8086 instructions.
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
        xorw    %ax, %ax
        movw    %ax, %es
        pushw   %es:6 * 4 + 2           # the old vector, segment and offset
        pushw   %es:6 * 4
        pushw   %cs
        popw    %es
        movw    $6 * 4, %bx
        movw    $on_invalid_opcode, %dx
        movw    %cs, %cx
        call    write_vector
        movb    $1, %al
        .byte   0x0F, 0xA0, 0x0F, 0xA1  # push %fs; pop %fs: 386 instructions
        jmp     restore_vector
on_invalid_opcode:                      # return to not_386 instead
        movw    %sp, %bp
        movw    $not_386, (%bp)
        iret
not_386:
        movb    $0, %al
restore_vector:
        movw    $6 * 4, %bx
        popw    %dx
        popw    %cx
        call    write_vector
        testb   %al, %al
        jnz     is_386
not_386_code:
        jmp     __image_end
is_386:
        .arch   i386
        cld
# Too little memory for this code: the 8086 code then, which needs more and
# says so, or runs in less.
        cmpw    $__stack_needed, %sp
        jb      not_386_code
        movzwl  %sp, %esp
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        calll   ProgramMain
        # ProgramMain ends the process itself; this is only a safety net.
        movw    $0x4CFF, %ax
        int     $0x21

# The vector at 0000:BX to CX:DX, with interrupts off while it is half
# written. Keeps every register.
        .arch   i8086
write_vector:
        pushw   %ax
        pushw   %es
        xorw    %ax, %ax
        movw    %ax, %es
        pushf
        cli
        movw    %dx, %es:(%bx)
        movw    %cx, %es:2(%bx)
        popf
        popw    %es
        popw    %ax
        ret

# HookBreakAt (EAX = the flag's address) keeps INT 1Bh's vector and points
# it at break_handler; UnhookBreak puts it back if it was hooked. The flag's
# address is set before the vector and cleared after it, so the handler
# never writes through a zero one. Called from the C++ code (calll, retl);
# they keep EBX and ES, as it expects.
        .arch   i386
        .globl  HookBreakAt
        .globl  UnhookBreak
HookBreakAt:
        pushw   %bx
        pushw   %es
        movw    %ax, break_flag_address
        xorw    %bx, %bx
        movw    %bx, %es
        lesw    %es:0x1B * 4, %bx
        movw    %bx, saved_break_vector
        movw    %es, saved_break_vector + 2
        movw    $0x1B * 4, %bx
        movw    $break_handler, %dx
        movw    %cs, %cx
        call    write_vector
        popw    %es
        popw    %bx
        retl

UnhookBreak:
        cmpw    $0, break_flag_address
        je      1f
        pushw   %bx
        movw    $0x1B * 4, %bx
        movw    saved_break_vector, %dx
        movw    saved_break_vector + 2, %cx
        call    write_vector
        popw    %bx
        movw    $0, break_flag_address
1:      retl

# INT 1Bh (Ctrl-Break): set the byte at break_flag_address, nothing more.
# A BIOS calls it from its keyboard handler with DS = 0040h, so only CS is
# ours here.
break_handler:
        pushw   %bx
        movw    %cs:break_flag_address, %bx
        movb    $1, %cs:(%bx)
        popw    %bx
ignore_dos_break:                       # INT 23h while the program runs
        iret

        .data
break_flag_address:                     # 0 while INT 1Bh is not hooked
        .word   0
saved_break_vector:
        .word   0, 0

        .section .note.GNU-stack, "", @progbits
