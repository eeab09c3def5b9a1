; 02B9 (record index): byte 5 of host record n at 0x812668 := 1.
%define RANGE 600
%include "block.inc"
%include "records.inc"
    ENTER_CASE
    READ_PARAMS 1
    PARAM eax, 0
    movsx eax, ax
    cmp eax, RECORD_COUNT
    jae .done
    imul eax, eax, RECORD_SIZE
    mov byte [HOST(RECORDS + 5) + eax], 1
.done:
    LEAVE_CASE
