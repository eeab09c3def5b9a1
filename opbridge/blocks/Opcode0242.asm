; 0242 (vehicle, value): bits 0-2 of byte 0x1FE := low 3 bits of the value;
; field 0x210 := result of host routine 0x4BC120.
%define RANGE 500
%include "block.inc"
    ENTER_CASE
    READ_PARAMS 2
    LOOKUP_VEHICLE(0)
    test eax, eax
    jz .done
    mov ebx, eax
    PARAM eax, 1
    and al, 7
    mov cl, [ebx + 0x1FE]
    and cl, 0xF8
    or cl, al
    mov [ebx + 0x1FE], cl
    call HOST(0x4BC120)
    mov [ebx + 0x210], eax
.done:
    LEAVE_CASE
