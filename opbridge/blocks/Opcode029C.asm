; 029C (vehicle): true when the vehicle's kind value 0x29C is 1.
%define RANGE 600
%include "block.inc"
    ENTER_CASE
    READ_PARAMS 1
    LOOKUP_VEHICLE(0)
    test eax, eax
    jz .report
    cmp dword [eax + 0x29C], 1
    sete al
.report:
    SET_CONDITION
    LEAVE_CASE
