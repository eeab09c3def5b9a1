; 03C9 (vehicle): true when bit 1 of the vehicle's byte 0x1FB is set.
%define RANGE 900
%include "block.inc"
    ENTER_CASE
    READ_PARAMS 1
    LOOKUP_VEHICLE(0)
    test eax, eax
    jz .report
    test byte [eax + 0x1FB], 0x02
    setnz al
.report:
    SET_CONDITION
    LEAVE_CASE
