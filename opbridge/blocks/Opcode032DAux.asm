; Auxiliary block of 032D, cdecl (A, B): A's field 0x19C := B and registered
; with B through host routine 0x4C6AC0; A's byte 0x156 := 0x11, bit 4 of
; byte 0x1F9 set, and byte 0x160 raised to at least 6 (signed).
%include "block.inc"
    mov eax, [esp + 4]          ; A
    mov ecx, [esp + 8]          ; B
    mov [eax + 0x19C], ecx
    add eax, 0x19C
    push eax
    call HOST(0x4C6AC0)           ; thiscall on B; removes its argument
    mov eax, [esp + 4]
    mov byte [eax + 0x156], 0x11
    mov cl, [eax + 0x1F9]
    and cl, 0xEF
    or cl, 0x10
    mov [eax + 0x1F9], cl
    cmp byte [eax + 0x160], 6
    jg .done
    mov byte [eax + 0x160], 6
.done:
    ret
