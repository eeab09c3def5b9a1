; 044F (vehicle, flag): bit 5 of the vehicle's byte 0x501 := flag.
%define RANGE 1100
%include "block.inc"
    ENTER_CASE
    READ_PARAMS 2
    LOOKUP_VEHICLE(0)
    test eax, eax
    jz .done
    PARAM ecx, 1
    test ecx, ecx
    jz .clear
    or byte [eax + 0x501], 0x20
    jmp .done
.clear:
    and byte [eax + 0x501], ~0x20
.done:
    LEAVE_CASE
