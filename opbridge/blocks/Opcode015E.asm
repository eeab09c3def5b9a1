; 015E (vehicle): true when the 32-bit value at offset 0x5C5 is 0.
%define RANGE 300
%include "block.inc"
    ENTER_CASE
    READ_PARAMS 1
    LOOKUP_VEHICLE(0)
    test eax, eax
    jz .report                  ; no vehicle: false (AL = 0)
    cmp dword [eax + 0x5C5], 0
    sete al
.report:
    SET_CONDITION
    LEAVE_CASE
