; 0452: clears bit 0 of the 16-bit field 0xF0 of the host record that host
; routine 0x4AB060(0) returns.
%define RANGE 1100
%include "block.inc"
    ENTER_CASE
    push 0
    call HOST(0x4AB060)
    add esp, 4
    test eax, eax
    jz .done
    and word [eax + 0xF0], ~1
.done:
    LEAVE_CASE
