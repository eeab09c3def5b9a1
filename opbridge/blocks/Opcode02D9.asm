; 02D9: the count of touched race items starts again at 0.
%define RANGE 700
%include "block.inc"
    ENTER_CASE
    mov eax, EatenCount
    mov dword [eax], 0
    LEAVE_CASE
