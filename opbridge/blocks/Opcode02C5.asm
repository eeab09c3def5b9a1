; 02C5: one result, the number of race items touched since the last reset.
%define RANGE 700
%include "block.inc"
    ENTER_CASE
    OWN eax, EatenCount
    mov eax, [eax]
    HOST ecx, PARAMS
    mov [ecx], eax
    WRITE_RESULTS 1
    LEAVE_CASE
