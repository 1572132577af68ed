; The 8086 run-time of a translated module (tools/wasm8086): start-up, the
; routines the translated code calls for 32-bit multiplication and division
; and the longer 64-bit operations, the stops (WebAssembly's traps among
; them), and the Ctrl-Break hook with its handler. Included by the translator's
; output, which defines module_memory_base/top, stack_floor, stack_needed,
; module_entry and module_data_table. 8086 instructions only.
;
; The calling convention, for translated functions and these routines alike:
; - Arguments are pushed on the 8086 stack, the first one first, each i32
;   as two words (high word pushed first), each i64 as four; the callee
;   pops them (RET n). Results: an i32 in DX:AX, an i64 in CX:BX:DX:AX
;   (AX the lowest word). A routine here takes its operands in registers
;   or by pointers in SI, DI and BX, as its comment says.
; - A call may change AX, BX, CX, DX, ES and the flags; it keeps SI, DI,
;   BP, SP, DS, SS and CS (a translated function that writes SI or DI saves
;   them). A routine here keeps SI and DI unless it takes a pointer in them.
; - DF is clear on the way in and out of every function and routine.
; - ES holds nothing across a call: the translator reloads it (from a
;   word constant) after one before a far access.

; DOS enters with CS = DS = ES = SS. SP as DOS left it cannot be trusted:
; MS-DOS puts it at the top of the block it gave the program, DOSBox 0.74 at
; FFFEh whatever the block, which can put the stack in the frame buffer. The
; top of the block is the PSP's word at 2 (the segment just past it): SP
; goes there before anything uses the stack, in one move.
runtime_start:
        mov ax, [2]
        mov bx, cs
        sub ax, bx                      ; the block's paragraphs
        mov bx, 0xFFFE
        cmp ax, 0x1000
        jae .stack_at_top
        mov cl, 4
        shl ax, cl
        mov bx, ax
.stack_at_top:
        mov sp, bx
        ; INT 23h at an IRET before any DOS call: with BREAK=ON, MS-DOS acts
        ; on a typed Ctrl-C on its calls through INT 23h, and Ctrl-C is an
        ; ordinary key here. DOS restores INT 23h from the PSP at the end.
        mov bx, 0x23 * 4
        mov dx, ignore_dos_break
        mov cx, cs
        call write_vector
        cld
        cmp sp, stack_needed
        jb .too_little_memory
        ; The module's memory starts zeroed, then its data is copied in.
        mov di, module_memory_base
        mov cx, module_memory_top - module_memory_base
        xor al, al
        rep stosb
        mov bx, module_data_table
.next_data:
        mov di, [bx]
        test di, di
        jz .data_done
        mov si, [bx+2]
        mov cx, [bx+4]
        rep movsb
        add bx, 6
        jmp .next_data
.data_done:
        call module_entry
        mov ax, 0x4CFF                  ; the entry ends the process itself
        int 0x21
.too_little_memory:
        mov dx, too_little_memory_message
        jmp fail

trap_unreachable:
        mov dx, unreachable_message
        jmp fail
stack_overflow:
        mov dx, stack_overflow_message
; Every stop after the hook puts INT 1Bh back and the text mode on before
; its message: DOS frees our memory at the end, and a vector left pointing
; into it would crash the next Ctrl-Break. (INT 23h DOS restores itself.)
; A stop may come with SP at the bottom of the stack: what it uses lies in
; the room kept for interrupts.
fail:
        push cs
        pop ds
        cmp word [break_flag_address], 0
        je .message
        push dx
        call runtime_unhook_break
        mov ax, 0x0003
        int 0x10
        pop dx
.message:
        mov ah, 0x09
        int 0x21
        mov ax, 0x4CFE
        int 0x21

; AX = the flag's address. Keeps INT 1Bh's vector and points it at
; break_handler; the flag's address is set before the vector and cleared
; after it, so the handler never writes through a zero one. Keeps all but
; AX and DX.
runtime_hook_break:
        push bx
        push cx
        push es
        mov [break_flag_address], ax
        xor bx, bx
        mov es, bx
        les bx, [es:0x1B * 4]
        mov [saved_break_vector], bx
        mov [saved_break_vector+2], es
        mov bx, 0x1B * 4
        mov dx, break_handler
        mov cx, cs
        call write_vector
        pop es
        pop cx
        pop bx
        ret

; INT 1Bh back as it was, if it was hooked. Keeps all but AX and DX.
runtime_unhook_break:
        cmp word [break_flag_address], 0
        je .done
        push bx
        push cx
        mov bx, 0x1B * 4
        mov dx, [saved_break_vector]
        mov cx, [saved_break_vector+2]
        call write_vector
        pop cx
        pop bx
        mov word [break_flag_address], 0
.done:
        ret

; The vector at 0000:BX to CX:DX, in the table itself with interrupts off
; while it is half written: INT 21h 25h is a DOS call, on which MS-DOS with
; BREAK=ON would take a typed Ctrl-C. Keeps every register.
write_vector:
        push ax
        push es
        xor ax, ax
        mov es, ax
        pushf
        cli
        mov [es:bx], dx
        mov [es:bx+2], cx
        popf
        pop es
        pop ax
        ret

; INT 1Bh (Ctrl-Break): set the byte at break_flag_address, nothing else.
; A BIOS calls it from its keyboard handler with DS = 0040h: only CS is ours.
break_handler:
        push bx
        mov bx, [cs:break_flag_address]
        mov byte [cs:bx], 1
        pop bx
ignore_dos_break:
        iret

; The 32-bit routines below are assembled only for a program that calls
; them (the translator defines USES_ and each routine's name it calls, and
; those a routine it calls needs follow here): small programs stay small.
%ifdef USES_runtime_divide_signed
%define USES_signed_division
%endif
%ifdef USES_runtime_remainder_signed
%define USES_signed_division
%endif
%ifdef USES_signed_division
%define USES_runtime_divide32
%endif
%ifdef USES_runtime_divide_unsigned
%define USES_runtime_divide32
%endif
%ifdef USES_runtime_remainder_unsigned
%define USES_runtime_divide32
%endif

%ifdef USES_runtime_multiply32
; DX:AX × CX:BX, the low 32 bits into DX:AX.
runtime_multiply32:
        push si
        push di
        mov si, ax                      ; a0
        mov di, dx                      ; a1
        mul cx                          ; a0 × b1, low half
        mov cx, ax
        mov ax, di
        mul bx                          ; a1 × b0, low half
        add cx, ax
        mov ax, si
        mul bx                          ; a0 × b0, whole
        add dx, cx
        pop di
        pop si
        ret
%endif

%ifdef USES_runtime_divide32
; DX:AX ÷ CX:BX, unsigned: the quotient in DX:AX, the remainder in CX:BX.
; A divisor of 0 traps.
runtime_divide32:
        test cx, cx
        jnz .long
        test bx, bx
        jnz .short
        jmp trap_divide_by_zero
.short:
        ; A divisor below 65536: two DIVs, each with a quotient in 16 bits.
        mov cx, ax
        mov ax, dx
        xor dx, dx
        div bx
        xchg ax, cx                     ; CX = high quotient, AX = low dividend
        div bx
        mov bx, dx
        mov dx, cx
        xor cx, cx
        ret
.long:
        push si
        push di
        push bp
        xor si, si                      ; DI:SI, the running remainder
        xor di, di
        mov bp, 32
.step:
        shl ax, 1
        rcl dx, 1
        rcl si, 1
        rcl di, 1
        jc .subtract                    ; above 2**32: above the divisor too
        cmp di, cx
        jb .next
        ja .subtract
        cmp si, bx
        jb .next
.subtract:
        sub si, bx
        sbb di, cx
        or al, 1
.next:
        dec bp
        jnz .step
        mov bx, si
        mov cx, di
        pop bp
        pop di
        pop si
        ret

%endif

%ifdef USES_runtime_divide_unsigned
runtime_divide_unsigned:
        jmp runtime_divide32
%endif

%ifdef USES_runtime_remainder_unsigned
runtime_remainder_unsigned:
        call runtime_divide32
        mov ax, bx
        mov dx, cx
        ret
%endif

%ifdef USES_signed_division
; Signed: the quotient rounds toward zero, the remainder has the dividend's
; sign. The one quotient past 32 bits, -2**31 ÷ -1, traps.
runtime_divide_signed:
        cmp dx, 0x8000
        jne .fits
        test ax, ax
        jnz .fits
        cmp bx, 0xFFFF
        jne .fits
        cmp cx, 0xFFFF
        jne .fits
        jmp trap_integer_overflow
.fits:
        push si
        mov si, dx
        xor si, cx                      ; the quotient's sign in bit 15
        call signed_magnitudes
        call runtime_divide32
signed_result:                          ; DX:AX takes the sign in SI's bit 15
        test si, si
        jns .positive
        call negate_dx_ax
.positive:
        pop si
        ret

runtime_remainder_signed:
        push si
        mov si, dx                      ; the remainder's sign
        call signed_magnitudes
        call runtime_divide32
        mov ax, bx
        mov dx, cx
        jmp signed_result

signed_magnitudes:
        test dx, dx
        jns .dividend_positive
        call negate_dx_ax
.dividend_positive:
        test cx, cx
        jns .divisor_positive
        neg cx
        neg bx
        sbb cx, 0
.divisor_positive:
        ret

negate_dx_ax:
        neg dx
        neg ax
        sbb dx, 0
        ret
%endif

%ifdef USES_runtime_multiply32x32
; [SI] × [DI], two 32-bit values, the 64-bit product into [BX]. The
; operands are read before anything is written: [BX] may be one of them.
runtime_multiply32x32:
        push bp
        mov ax, [si]
        mul word [di]
        mov [product], ax
        mov cx, dx                      ; word 1
        xor bp, bp                      ; word 2
        mov ax, [si]
        mul word [di+2]
        add cx, ax
        adc bp, dx
        mov ax, [si+2]
        mul word [di]
        add cx, ax
        adc bp, dx
        mov [product+2], cx
        mov cx, 0
        adc cx, 0                       ; word 3
        mov ax, [si+2]
        mul word [di+2]
        add bp, ax
        adc cx, dx
        mov ax, [product]
        mov [bx], ax
        mov ax, [product+2]
        mov [bx+2], ax
        mov [bx+4], bp
        mov [bx+6], cx
        pop bp
        ret
%endif

%ifdef USES_runtime_multiply64
; [SI] × [DI], two 64-bit values, the low 64 bits of the product into [BX].
runtime_multiply64:
        xor ax, ax
        mov [product], ax
        mov [product+2], ax
        mov [product+4], ax
        mov [product+6], ax
%assign i 0
%rep 4
%assign j 0
%rep 4 - i
        mov ax, [si+2*i]
        mul word [di+2*j]
        add [product+2*(i+j)], ax
%if i + j < 3
        adc [product+2*(i+j)+2], dx
%assign k i + j + 2
%rep 4 - k
        adc word [product+2*k], 0
%assign k k + 1
%endrep
%endif
%assign j j + 1
%endrep
%assign i i + 1
%endrep
        mov ax, [product]
        mov [bx], ax
        mov ax, [product+2]
        mov [bx+2], ax
        mov ax, [product+4]
        mov [bx+4], ax
        mov ax, [product+6]
        mov [bx+6], ax
        ret
%endif

; The stops of WebAssembly's traps, named as WebAssembly names them.
trap_divide_by_zero:
        mov dx, divide_by_zero_message
        jmp fail
trap_integer_overflow:
        mov dx, integer_overflow_message
        jmp fail

; The longer integer operations, assembled only for a program that calls
; them (the translator defines LONG_INTEGER_ROUTINES then): small programs
; stay small.
%ifdef LONG_INTEGER_ROUTINES
; DX:AX's leading zeros, trailing zeros, one bits: the count in AX. Each
; puts the value into scratch64 beside the bits that make the 64-bit count
; the 32-bit one.
runtime_clz32:
        push si
        mov word [scratch64], 0xFFFF
        mov word [scratch64+2], 0xFFFF
        mov [scratch64+4], ax
        mov [scratch64+6], dx
        jmp count32_clz
runtime_ctz32:
        push si
        mov [scratch64], ax
        mov [scratch64+2], dx
        mov word [scratch64+4], 0xFFFF
        mov word [scratch64+6], 0xFFFF
        jmp count32_ctz
runtime_popcnt32:
        push si
        mov [scratch64], ax
        mov [scratch64+2], dx
        xor ax, ax
        mov [scratch64+4], ax
        mov [scratch64+6], ax
        mov si, scratch64
        call runtime_popcnt64
        pop si
        ret
count32_clz:
        mov si, scratch64
        call runtime_clz64
        pop si
        ret
count32_ctz:
        mov si, scratch64
        call runtime_ctz64
        pop si
        ret

; [SI]'s leading zeros, trailing zeros, one bits, a 64-bit value: the count in AX.
runtime_clz64:
        mov bx, 6
        xor cx, cx
.word:
        mov ax, [si+bx]
        test ax, ax
        jnz .bits
        add cx, 16
        sub bx, 2
        jnc .word
        jmp .done
.bits:
        shl ax, 1
        jc .done
        inc cx
        jmp .bits
.done:
        mov ax, cx
        ret

runtime_ctz64:
        xor bx, bx
        xor cx, cx
.word:
        mov ax, [si+bx]
        test ax, ax
        jnz .bits
        add cx, 16
        add bx, 2
        cmp bx, 8
        jb .word
        jmp .done
.bits:
        shr ax, 1
        jc .done
        inc cx
        jmp .bits
.done:
        mov ax, cx
        ret

runtime_popcnt64:
        xor bx, bx
        xor cx, cx
.word:
        mov ax, [si+bx]
.bit:
        shr ax, 1
        adc cx, 0
        test ax, ax
        jnz .bit
        add bx, 2
        cmp bx, 8
        jb .word
        mov ax, cx
        ret

; [SI] shifted or rotated by CX mod 64, a 64-bit value, into [BX] (which may
; be [SI]): one bit at a time, in scratch64.
runtime_shift_left64:
        call load_scratch64
        jcxz .done
.step:
        shl word [scratch64], 1
        rcl word [scratch64+2], 1
        rcl word [scratch64+4], 1
        rcl word [scratch64+6], 1
        loop .step
.done:
        jmp store_scratch64

runtime_shift_right64:
        call load_scratch64
        jcxz .done
.step:
        shr word [scratch64+6], 1
        rcr word [scratch64+4], 1
        rcr word [scratch64+2], 1
        rcr word [scratch64], 1
        loop .step
.done:
        jmp store_scratch64

runtime_shift_right_signed64:
        call load_scratch64
        jcxz .done
.step:
        sar word [scratch64+6], 1
        rcr word [scratch64+4], 1
        rcr word [scratch64+2], 1
        rcr word [scratch64], 1
        loop .step
.done:
        jmp store_scratch64

runtime_rotate_left64:
        call load_scratch64
        jcxz .done
.step:
        mov ax, [scratch64+6]
        shl ax, 1                       ; bit 63 into the carry, then into bit 0
        rcl word [scratch64], 1
        rcl word [scratch64+2], 1
        rcl word [scratch64+4], 1
        rcl word [scratch64+6], 1
        loop .step
.done:
        jmp store_scratch64

runtime_rotate_right64:
        call load_scratch64
        jcxz .done
.step:
        mov ax, [scratch64]
        shr ax, 1                       ; bit 0 into the carry, then into bit 63
        rcr word [scratch64+6], 1
        rcr word [scratch64+4], 1
        rcr word [scratch64+2], 1
        rcr word [scratch64], 1
        loop .step
.done:
        jmp store_scratch64

; [SI] into scratch64; CX mod 64.
load_scratch64:
        mov ax, [si]
        mov [scratch64], ax
        mov ax, [si+2]
        mov [scratch64+2], ax
        mov ax, [si+4]
        mov [scratch64+4], ax
        mov ax, [si+6]
        mov [scratch64+6], ax
        and cx, 63
        ret

store_scratch64:
        mov si, scratch64
; [SI] into [BX], 8 bytes.
copy64_to_bx:
        mov ax, [si]
        mov [bx], ax
        mov ax, [si+2]
        mov [bx+2], ax
        mov ax, [si+4]
        mov [bx+4], ax
        mov ax, [si+6]
        mov [bx+6], ax
        ret

; [SI] ÷ [DI], 64-bit values: the quotient or the remainder into [BX]. A
; divisor of 0 traps, and so does the one signed quotient past 64 bits,
; -2**63 ÷ -1. Signed, as for 32 bits: the quotient rounds toward zero,
; the remainder has the dividend's sign.
runtime_divide64_unsigned:
        call divide64_operands
        call divide64
        mov si, quotient64
        jmp copy64_to_bx

runtime_remainder64_unsigned:
        call divide64_operands
        call divide64
        mov si, remainder64
        jmp copy64_to_bx

runtime_divide64_signed:
        cmp word [si+6], 0x8000
        jne .fits
        xor ax, ax
        or ax, [si+4]
        or ax, [si+2]
        or ax, [si]
        jnz .fits
        mov ax, [di]
        and ax, [di+2]
        and ax, [di+4]
        and ax, [di+6]
        cmp ax, 0xFFFF
        jne .fits
        jmp trap_integer_overflow
.fits:
        mov al, [si+7]
        xor al, [di+7]                  ; the quotient's sign in bit 7
        push ax
        call signed64_operands
        mov si, quotient64
        jmp signed64_result

runtime_remainder64_signed:
        mov al, [si+7]                  ; the remainder's sign
        push ax
        call signed64_operands
        mov si, remainder64
signed64_result:                        ; [SI] takes the sign pushed, into [BX]
        pop ax
        test al, al
        jns .positive
        push di
        mov di, si
        call negate64
        pop di
.positive:
        jmp copy64_to_bx

; The magnitudes of [SI] and [DI] divided.
signed64_operands:
        call divide64_operands
        push di
        test byte [quotient64+7], 0x80
        jz .dividend_positive
        mov di, quotient64
        call negate64
.dividend_positive:
        test byte [divisor64+7], 0x80
        jz .divisor_positive
        mov di, divisor64
        call negate64
.divisor_positive:
        pop di
        jmp divide64

; [SI] into quotient64, [DI] into divisor64; a divisor of 0 traps.
divide64_operands:
        xor cx, cx
%assign k 0
%rep 4
        mov ax, [si+k]
        mov [quotient64+k], ax
        mov ax, [di+k]
        mov [divisor64+k], ax
        or cx, ax
%assign k k + 2
%endrep
        jcxz .zero
        ret
.zero:
        jmp trap_divide_by_zero

; quotient64 ÷ divisor64, unsigned, one bit at a time: the quotient in
; quotient64, the remainder in remainder64.
divide64:
        xor ax, ax
        mov [remainder64], ax
        mov [remainder64+2], ax
        mov [remainder64+4], ax
        mov [remainder64+6], ax
        mov cx, 64
.step:
        shl word [quotient64], 1
        rcl word [quotient64+2], 1
        rcl word [quotient64+4], 1
        rcl word [quotient64+6], 1
        rcl word [remainder64], 1
        rcl word [remainder64+2], 1
        rcl word [remainder64+4], 1
        rcl word [remainder64+6], 1
        jc .subtract                    ; past 2**64: past the divisor too
%assign k 6
%rep 3
        mov ax, [remainder64+k]
        cmp ax, [divisor64+k]
        ja .subtract
        jb .next
%assign k k - 2
%endrep
        mov ax, [remainder64]
        cmp ax, [divisor64]
        jb .next
.subtract:
%assign k 0
%rep 4
        mov ax, [divisor64+k]
%if k == 0
        sub [remainder64+k], ax
%else
        sbb [remainder64+k], ax
%endif
%assign k k + 2
%endrep
        or byte [quotient64], 1
.next:
        dec cx
        jz .done
        jmp .step
.done:
        ret

; [DI] = -[DI], a 64-bit value.
negate64:
        xor ax, ax
        sub ax, [di]
        mov [di], ax
%assign k 2
%rep 3
        mov ax, 0
        sbb ax, [di+k]
        mov [di+k], ax
%assign k k + 2
%endrep
        ret
%endif

align 2
%if %isdef(USES_runtime_multiply32x32) || %isdef(USES_runtime_multiply64)
product: dw 0, 0, 0, 0
%endif
%ifdef LONG_INTEGER_ROUTINES
scratch64: dw 0, 0, 0, 0
quotient64: dw 0, 0, 0, 0
remainder64: dw 0, 0, 0, 0
divisor64: dw 0, 0, 0, 0
%endif
%ifdef USES_runtime_interrupt_flags
runtime_interrupt_flags: dw 0         ; FLAGS as an interrupt left them
%endif
break_flag_address: dw 0              ; 0 while INT 1Bh is not hooked
saved_break_vector: dw 0, 0
too_little_memory_message: db "Not enough free memory.", 13, 10, "$"
unreachable_message: db "Stopped: unreachable code reached.", 13, 10, "$"
stack_overflow_message: db "Stopped: the stack overflowed.", 13, 10, "$"
divide_by_zero_message: db "Stopped: integer divide by zero.", 13, 10, "$"
integer_overflow_message: db "Stopped: integer overflow.", 13, 10, "$"
