; 02C3 (race number): lays out the race's collectables (StartRace).
%define RANGE 700
%include "block.inc"
extern StartRace
    ENTER_CASE
    READ_PARAMS 1
    PARAM eax, 0
    push eax
    call StartRace
    add esp, 4
    LEAVE_CASE
