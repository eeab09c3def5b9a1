; Hook group 4: a vehicle's class record sets up its driver's byte at +0xE7,
; which the vehicle copies, scales and adds to.
%include "macros.inc"
extern host_428E93                 ; a short jump at the host site reaches it

; 0x50EF73, 5 bytes, back to 0x50EF78. With C the class record [ESP]:
; byte EDX+0xE7 = C+0x00 + ((random AND 0x7FFF) * float 0x687214) * (C+0x04 - C+0x00),
; byte EDX+0x56B = 0xFF; then the displaced call.
TEMPLATE hook_50EF73
    push eax
    push ecx
    push edx
    LOAD_RANDOM 0x7FFF
    fmul dword [HOST(0x687214)]
    mov ecx, [esp + 12]             ; the class number at ESP at the site
    CLASS_RECORD ecx, edx
    fld dword [ecx + 4]
    fsub dword [ecx]
    fmulp st1, st0
    fadd dword [ecx]
    PUSH_TRUNCATED
    pop eax
    mov edx, [esp]                  ; EDX at the site
    mov [edx + 0xE7], al
    mov byte [edx + 0x56B], 0xFF
    pop edx
    pop ecx
    pop eax
    call HOST(0x53A720)
    jmp HOST(0x50EF78)

; 0x5B8896, 6 bytes, back to 0x5B889C. The displaced store of EAX at
; EBX+0x1A8, then EAX's byte +0xE7 to EBX+0x160 and, as a float, to EBX+0x15C.
TEMPLATE hook_5B8896
    mov [ebx + VEHICLE_DRIVER], eax
    push ecx
    movzx ecx, byte [eax + 0xE7]
    mov [ebx + 0x160], cl
    push ecx
    fild dword [esp]
    fstp dword [ebx + 0x15C]
    pop ecx
    pop ecx
    jmp HOST(0x5B889C)

; 0x428DA8, 7 bytes, back to 0x428DAF. The displaced load of EBX; then the
; float at EBP+0x15C times factor [ESP+0xC8] (0 to 20), truncated, goes to
; EBP+0x160 as a byte and to EBP+0x15C as a float.
TEMPLATE hook_428DA8
    movzx ebx, byte [ebp + 0x1D0]
    pushfd
    push eax
    push edx
    mov eax, [esp + 12 + 0xC8]
    CLAMP_INDEX eax, LAST_FACTOR
    LOAD_RECORD edx, MASTER_FACTORS
    fld dword [ebp + 0x15C]
    fmul dword [edx + eax * 4]
    PUSH_TRUNCATED
    pop eax
    mov [ebp + 0x160], al
    push eax
    fild dword [esp]
    fstp dword [ebp + 0x15C]
    pop eax
    pop edx
    pop eax
    popfd
    jmp HOST(0x428DAF)

; New code at 0x428E76 (15 bytes, EAX unchanged): EAX 1 and 2 go to the
; class-byte hook, 3 and 5 to 0x428E93, 4 to 0x428E8C, anything else to 0x428E93.
TEMPLATE code_428E76
    cmp eax, 5
    ja short host_428E93
    jmp [class_byte_targets + eax * 4]
    times 15 - ($ - $$) nop

; Reached from 0x428E76. Without the vehicle's object at EBP+0x1A8 on to
; 0x428E93; else EBX = byte +0x08 of that object's class record, on to 0x428E98.
TEMPLATE hook_class_byte
    cmp dword [ebp + VEHICLE_DRIVER], 0
    je HOST(0x428E93)
    push eax
    mov eax, [ebp + VEHICLE_DRIVER]
    movzx eax, byte [eax + OBJECT_CLASS]
    CLASS_RECORD eax, ebx
    movzx ebx, byte [eax + 0x08]
    pop eax
    jmp HOST(0x428E98)
    align 4
global class_byte_targets
class_byte_targets:
    dd HOST(0x428E93), hook_class_byte, hook_class_byte, HOST(0x428E93), HOST(0x428E8C), HOST(0x428E93)

; 0x428EC1, 7 bytes, back to 0x428EC8: the displaced addition of 10 to the
; byte at EBP+0x160, or of byte +0x09 of the class record when the vehicle
; has its object. Flags as the addition leaves them.
TEMPLATE hook_428EC1
    cmp dword [ebp + VEHICLE_DRIVER], 0
    jne .class
    add byte [ebp + 0x160], 10
    jmp HOST(0x428EC8)
.class:
    push eax
    push edx
    mov eax, [ebp + VEHICLE_DRIVER]
    movzx eax, byte [eax + OBJECT_CLASS]
    CLASS_RECORD eax, edx
    mov dl, [eax + 0x09]
    add [ebp + 0x160], dl
    pop edx                         ; pops leave the flags of the addition
    pop eax
    jmp HOST(0x428EC8)
