; CTRLC.COM, a test tool: DOSBox-X's DOS made to act as MS-DOS does with
; BREAK=ON, which DOSBox-X's own DOS does not. MS-DOS then looks for a
; typed Ctrl-C on nearly every INT 21h call; finding one, it takes it out of
; the keyboard buffer and calls INT 23h, whose usual handler ends the
; program there and then. Only a handler that returns at once (an IRET)
; lets the call go on, and the keystroke is gone all the same.
;   CTRLC        turns BREAK on and stays resident, doing that on every call
;   CTRLC TYPE   types a Ctrl-C ahead into the BIOS keyboard buffer
;   CTRLC TAKEN  ends with errorlevel the number of Ctrl-Cs the resident
;                copy has taken (255 when there is none)
cpu 8086
bits 16
org 0x100

start:
        jmp main

signature: db "CTRLC"
taken: db 0
old_int21: dw 0, 0

; The functions MS-DOS answers before it looks for a Ctrl-C, and EXEC (4Bh):
; on a real MS-DOS the shell's EXEC would take a Ctrl-C typed before the
; program starts; the one typed ahead here stands for one typed as it
; starts, before its first call.
unchecked: db 0x33, 0x50, 0x51, 0x62, 0x64, 0x4B
unchecked_count equ $ - unchecked

; CTRLC TYPE's own ending call: the Ctrl-C typed, then the call goes on
; unchecked, so that the Ctrl-C waits for the next program.
type_marker equ 0x435E                  ; "^C"

int21_hook:
        cmp ax, 0x4C00
        jne .check
        cmp bx, type_marker
        jne .check
        push ax
        push cx
        mov ah, 0x05                    ; scan code 2Eh (C), character 03h
        mov cx, 0x2E03
        int 0x16
        pop cx
        pop ax
        jmp far [cs:old_int21]
.check:
        push ax
        push bx
        push cx
        push dx
        push si
        push ds
        mov si, unchecked
        mov cx, unchecked_count
.unchecked:
        cmp ah, [cs:si]
        je .go_on
        inc si
        loop .unchecked
        mov ax, 0x3300                  ; BREAK on?
        pushf
        call far [cs:old_int21]
        test dl, dl
        jz .go_on
        mov ah, 0x01                    ; a Ctrl-C waiting?
        int 0x16
        jz .go_on
        cmp al, 0x03
        jne .go_on
        xor ah, ah                      ; taken out of the buffer
        int 0x16
        inc byte [cs:taken]
        xor bx, bx
        mov ds, bx
        lds bx, [0x23 * 4]
        cmp byte [bx], 0xCF             ; an IRET: the call goes on
        je .go_on
        mov ax, 0x4C23                  ; the usual handler ends the program
        pushf
        call far [cs:old_int21]
.go_on:
        pop ds
        pop si
        pop dx
        pop cx
        pop bx
        pop ax
        jmp far [cs:old_int21]
resident_end:

main:
        mov si, 0x81
.skip:
        lodsb
        cmp al, ' '
        je .skip
        cmp al, 'T'
        jne install
        lodsb
        cmp al, 'Y'
        je type_ctrl_c
        cmp al, 'A'
        je report_taken
        mov ax, 0x4C02                  ; an argument it does not know
        int 0x21

install:
        mov ax, 0x3301
        mov dl, 1
        int 0x21
        mov ax, 0x3521
        int 0x21
        mov [old_int21], bx
        mov [old_int21+2], es
        mov dx, int21_hook
        mov ax, 0x2521
        int 0x21
        mov dx, (resident_end - $$ + 0x100 + 15) / 16
        mov ax, 0x3100
        int 0x21

; The resident copy types it as this program ends: on any call after, even
; the ending one, it would take it at once.
type_ctrl_c:
        mov bx, type_marker
        mov ax, 0x4C00
        int 0x21

report_taken:
        mov ax, 0x3521
        int 0x21
        mov al, 255
        mov si, signature
        mov di, si
        mov cx, taken - signature
        repe cmpsb
        jne .end
        mov al, [es:taken]
.end:
        mov ah, 0x4C
        int 0x21
