; The 8086 run-time of a translated module (tools/wasm8086): start-up, the
; routines the translated code calls for 32-bit multiplication and division
; and 64-bit products, the stops, and the Ctrl-Break hook with its handler. Included by the translator's
; output, which defines module_memory_base/top, stack_floor, stack_needed,
; module_entry and module_data_table. 8086 instructions only.

; DOS enters with CS = DS = ES = SS and SP near the top of the segment.
runtime_start:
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

; AX = the flag's address. Points INT 23h at an IRET first, so that DOS,
; which with BREAK=ON looks for a typed Ctrl-C on its calls, can never end
; the program past this clean-up (Ctrl-C is an ordinary key here); then
; keeps INT 1Bh's vector and points it at break_handler. Keeps all but AX
; and DX.
runtime_hook_break:
        push bx
        push es
        push ax
        mov dx, ignore_dos_break
        mov ax, 0x2523
        int 0x21
        mov ax, 0x351B
        int 0x21
        mov [saved_break_vector], bx
        mov [saved_break_vector+2], es
        pop word [break_flag_address]
        mov dx, break_handler
        mov ax, 0x251B
        int 0x21
        pop es
        pop bx
        ret

; INT 1Bh back as it was, if it was hooked. Keeps all but AX and DX.
runtime_unhook_break:
        xor ax, ax
        cmp [break_flag_address], ax
        je .done
        mov [break_flag_address], ax
        push ds
        mov ax, 0x251B
        lds dx, [saved_break_vector]
        int 0x21
        pop ds
.done:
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

; DX:AX ÷ CX:BX, unsigned: the quotient in DX:AX, the remainder in CX:BX.
runtime_divide32:
        test cx, cx
        jnz .long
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

runtime_divide_unsigned:
        jmp runtime_divide32

runtime_remainder_unsigned:
        call runtime_divide32
        mov ax, bx
        mov dx, cx
        ret

; Signed: the quotient rounds toward zero, the remainder has the dividend's sign.
runtime_divide_signed:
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

align 2
product: dw 0, 0, 0, 0
break_flag_address: dw 0              ; 0 while INT 1Bh is not hooked
saved_break_vector: dw 0, 0
too_little_memory_message: db "Not enough free memory.", 13, 10, "$"
unreachable_message: db "Stopped: unreachable code reached.", 13, 10, "$"
stack_overflow_message: db "Stopped: the stack overflowed.", 13, 10, "$"
