; 0178 (player index, object): true when host routine 0x4B9010, called on
; the player's character (or its vehicle while it is in one) with the object,
; returns a non-zero byte.
%define RANGE 300
%include "block.inc"
    ENTER_CASE
    READ_PARAMS 2
    PARAM eax, 0
    cmp eax, PLAYER_COUNT
    jae .false                  ; not a player of the host's array
    imul eax, eax, PLAYER_SIZE
    mov ebx, [HOST(PLAYERS) + eax]  ; the player's character
    test ebx, ebx
    jz .false
    cmp byte [ebx + CHAR_IN_VEHICLE], 0
    je .subject
    mov ebx, [ebx + CHAR_VEHICLE]
    test ebx, ebx
    jz .false
.subject:
    LOOKUP_OBJECT(1)
    test eax, eax
    jz .false
    push eax
    mov ecx, ebx
    call HOST(0x4B9010)
    test al, al
    setnz al
    jmp .report
.false:
    xor al, al
.report:
    SET_CONDITION
    LEAVE_CASE
