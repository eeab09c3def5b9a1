; Hook group 5: the vehicle's class record chooses a behaviour routine.
%include "macros.inc"

; EAX = (random AND %1) * float 0x69C68C * 1000.0, truncated, taken as a
; signed 16-bit value. Changes ECX and EDX too.
%macro DRAW_PERMILLE 1
    LOAD_RANDOM %1
    fmul dword [HOST(0x69C68C)]
    fmul dword [permille]
    PUSH_TRUNCATED
    pop eax
    movsx eax, ax
%endmacro

; 0x5B943A, 7 bytes, on at 0x5B95B1. When the vehicle EBX has its object at
; +0x1A8 and that object's byte +0x56B is still 0xFF: a draw picks routine i,
; the first of 0 to 3 whose running sum of the class record's five shorts
; exceeds it, else 4; routine i runs on the vehicle and i is kept at +0x56B.
TEMPLATE hook_5B943A
    pushfd
    pushad
    mov esi, [ebx + VEHICLE_DRIVER]
    test esi, esi
    jz .done
    cmp byte [esi + 0x56B], 0xFF
    jne .done
    DRAW_PERMILLE 0xFFFF
    movzx ecx, byte [esi + OBJECT_CLASS]
    CLASS_RECORD ecx, edx
    mov edx, [ecx + CLASS_SHORTS]
    xor ecx, ecx                    ; i
    xor edi, edi                    ; running sum
.next:
    movsx ebp, word [edx + ecx * 2]
    add edi, ebp
    cmp eax, edi
    jl .chosen
    inc ecx
    cmp ecx, 4
    jb .next
.chosen:
    push ebx
    LOAD_RECORD eax, MASTER_ROUTINES
    call [eax + ecx * 4]            ; routines keep every register
    add esp, 4
    mov [esi + 0x56B], cl
.done:
    popad
    popfd
    jmp HOST(0x5B95B1)

; 0x5B9614, 5 bytes, on at 0x5B9670. The displaced call; then, when the
; vehicle EBX has its object, a draw below the class record's short at +0x0A
; runs routine 5 on the vehicle.
TEMPLATE hook_5B9614
    call HOST(0x4C6AC0)
    pushfd
    pushad
    mov esi, [ebx + VEHICLE_DRIVER]
    test esi, esi
    jz .done
    DRAW_PERMILLE 0x7FFF
    movzx ecx, byte [esi + OBJECT_CLASS]
    CLASS_RECORD ecx, edx
    movsx edx, word [ecx + 0x0A]
    cmp eax, edx
    jge .done
    push ebx
    LOAD_RECORD eax, MASTER_ROUTINES
    call [eax + 5 * 4]
    add esp, 4
.done:
    popad
    popfd
    jmp HOST(0x5B9670)

TEMPLATE constants_group5
permille: dd 1000.0
