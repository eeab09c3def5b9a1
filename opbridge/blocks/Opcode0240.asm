; 0240 (object, flag): bit 5 of the object's byte 0x52 := flag.
%define RANGE 500
%include "block.inc"
    ENTER_CASE
    READ_PARAMS 2
    LOOKUP_OBJECT(0)
    test eax, eax
    jz .done
    PARAM ecx, 1
    test ecx, ecx
    jz .clear
    or byte [eax + 0x52], 0x20
    jmp .done
.clear:
    and byte [eax + 0x52], ~0x20
.done:
    LEAVE_CASE
