; 0228 (vehicle, value): true when bits 0-2 of byte 0x1FE equal the value,
; compared as 32-bit integers.
%define RANGE 500
%include "block.inc"
    ENTER_CASE
    READ_PARAMS 2
    LOOKUP_VEHICLE(0)
    test eax, eax
    jz .report
    movzx ebx, byte [eax + 0x1FE]
    and ebx, 7
    PARAM eax, 1
    cmp ebx, eax
    sete al
.report:
    SET_CONDITION
    LEAVE_CASE
