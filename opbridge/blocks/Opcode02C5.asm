; 02C5: one result, the number of race items touched since the last reset.
%define RANGE 700
%include "block.inc"
    ENTER_CASE
    mov eax, [EatenCount]
    mov [HOST(PARAMS)], eax
    WRITE_RESULTS 1
    LEAVE_CASE
