; 02C7 (five values, not used): lays out a scramble route (StartScramble).
%define RANGE 700
%include "block.inc"
extern StartScramble
    ENTER_CASE
    READ_PARAMS 5
    push 0
    call StartScramble
    add esp, 4
    LEAVE_CASE
