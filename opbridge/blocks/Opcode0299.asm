; 0299 (record index): clears byte 5 of host record n at 0x812668; when its
; byte 0 is 11 and its byte 1 is 0, byte 1 := 3.
%define RANGE 600
%include "block.inc"
%include "records.inc"
    ENTER_CASE
    READ_PARAMS 1
    PARAM eax, 0
    movsx eax, ax
    cmp eax, RECORD_COUNT
    jae .done                   ; outside the host's array (also negative)
    imul eax, eax, RECORD_SIZE
    mov ecx, HOST(RECORDS)
    add ecx, eax
    mov byte [ecx + 5], 0
    cmp byte [ecx], 11
    jne .done
    cmp byte [ecx + 1], 0
    jne .done
    mov byte [ecx + 1], 3
.done:
    LEAVE_CASE
