; Hook group 7: vehicles far from the player's character (or the vehicle it
; sits in) skip the host's handling.
%include "macros.inc"

; Jumps to %3 when |float [edx + %1] - float [ebx + %1]| > float %2.
%macro FAR_APART 3
    fld dword [edx + %1]
    fsub dword [ebx + %1]
    fabs
    fcomp dword [%2]
    fnstsw ax
    test ah, 0x41                   ; C0 or C3: below or equal (or unordered)
    jz %3
%endmacro

; 0x455E46, 7 bytes. R = the first object of the character pool, or the
; vehicle it is in; too far from the vehicle EBX goes to 0x455FD6, else the
; displaced compare of the byte at EBX+0x160 with 1 and on at 0x455E4D.
; Without a pool or a first character there is nothing to measure against:
; the host goes on at 0x455E4D as if near. A character flagged as in a
; vehicle whose pointer is null is its own reference.
TEMPLATE hook_455E46
    push eax
    push edx
    mov edx, [HOST(0x97F2AC)]
    test edx, edx
    jz .near                        ; no pool: nothing to measure against
    mov edx, [edx]
    test edx, edx
    jz .near                        ; no first character either
    cmp byte [edx + 0x3AC], 0
    je .reference
    mov eax, [edx + 0x3A8]
    test eax, eax
    jz .reference                   ; flagged as in a vehicle without one: the character itself
    mov edx, eax
.reference:
    FAR_APART 0x34, .ninety, .far
    FAR_APART 0x38, .ninety, .far
    FAR_APART 0x3C, .twenty, .far
.near:
    pop edx
    pop eax
    cmp byte [ebx + 0x160], 1
    jmp HOST(0x455E4D)
.far:
    pop edx
    pop eax
    jmp HOST(0x455FD6)
    align 4
.ninety: dd 90.0
.twenty: dd 20.0
