; 00AC (vehicle): true when the vehicle exists, its status (bits 3-7 of byte
; 0x50) is not 5, and either its kind value 0x29C is 1 or bit 3 of byte 0x11A
; is clear.
%define RANGE 100
%include "block.inc"
    ENTER_CASE
    READ_PARAMS 1
    LOOKUP_VEHICLE(0)
    test eax, eax
    jz .false
    mov cl, [eax + 0x50]
    shr cl, 3
    cmp cl, 5
    je .false
    cmp dword [eax + 0x29C], 1
    je .true
    test byte [eax + 0x11A], 0x08
    jnz .false
.true:
    mov al, 1
    jmp .report
.false:
    xor al, al
.report:
    SET_CONDITION
    LEAVE_CASE
