; 032D (vehicle A, vehicle B): A takes B as its target (auxiliary block
; Opcode032DAux, called with (A, B)).
%define RANGE 800
%include "block.inc"
extern Opcode032DAux
    ENTER_CASE
    READ_PARAMS 2
    LOOKUP_VEHICLE(0)
    test eax, eax
    jz .done
    mov ebx, eax
    LOOKUP_VEHICLE(1)
    test eax, eax
    jz .done
    push eax
    push ebx
    call Opcode032DAux
    add esp, 8
.done:
    LEAVE_CASE
