; 02C8: one result, the count of items that the player's vehicle carries
; (byte 0x201), or 0 without a vehicle.
%define RANGE 700
%include "block.inc"
    ENTER_CASE
    call HOST(0x4BC1E0)
    test eax, eax
    jz .store
    movzx eax, byte [eax + 0x201]
.store:
    mov [HOST(PARAMS)], eax
    WRITE_RESULTS 1
    LEAVE_CASE
