; 0130 (player index): true when the player's state byte is 2.
%define RANGE 300
%include "block.inc"
    ENTER_CASE
    READ_PARAMS 1
    PARAM eax, 0
    cmp eax, PLAYER_COUNT
    jae .false
    imul eax, eax, PLAYER_SIZE
    cmp byte [HOST(PLAYERS + PLAYER_STATE) + eax], 2
    sete al
    jmp .report
.false:
    xor al, al
.report:
    SET_CONDITION
    LEAVE_CASE
