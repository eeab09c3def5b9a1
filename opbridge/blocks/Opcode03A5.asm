; 03A5 (three values): host routine 0x4340F0 with value 1 as a 16-bit
; number, value 2 as an 8-bit number and value 3.
%define RANGE 900
%include "block.inc"
    ENTER_CASE
    READ_PARAMS 3
    mov ebx, HOST(PARAMS)
    push dword [ebx + 8]
    movzx eax, byte [ebx + 4]
    push eax
    movzx eax, word [ebx]
    push eax
    call HOST(0x4340F0)
    add esp, 12
    LEAVE_CASE
