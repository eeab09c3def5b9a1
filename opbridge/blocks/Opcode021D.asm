; 021D (flag): host byte 0xA10B32 := 1 when the flag is non-zero, else 0.
%define RANGE 500
%include "block.inc"
    ENTER_CASE
    READ_PARAMS 1
    PARAM eax, 0
    test eax, eax
    setnz al
    mov [HOST(0xA10B32)], al
    LEAVE_CASE
