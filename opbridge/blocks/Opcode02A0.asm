; 02A0 (character): in a vehicle, true when the product of the host floats
; 0x68A2C8 and 0x975424 is not below the vehicle's float 0x100 (false when
; unordered); on foot, true when the character's value 0x24C is 0 or 1.
%define RANGE 600
%include "block.inc"
    ENTER_CASE
    READ_PARAMS 1
    LOOKUP_CHARACTER(0)
    test eax, eax
    jz .false
    cmp byte [eax + CHAR_IN_VEHICLE], 0
    je .on_foot
    mov ebx, [eax + CHAR_VEHICLE]
    test ebx, ebx
    jz .false
    fld dword [HOST(0x68A2C8)]
    fmul dword [HOST(0x975424)]
    fld dword [ebx + 0x100]     ; st0 = vehicle value, st1 = limit
    fcomip st0, st1             ; CF/ZF from value ? limit, PF when unordered
    fstp st0
    jp .false
    setbe al                    ; value <= limit
    jmp .report
.on_foot:
    cmp dword [eax + 0x24C], 1
    setbe al
    jmp .report
.false:
    xor al, al
.report:
    SET_CONDITION
    LEAVE_CASE
