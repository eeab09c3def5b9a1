; 02C9: the player's vehicle drops what it carries (ResetCarried).
%define RANGE 700
%include "block.inc"
extern ResetCarried
    ENTER_CASE
    call ResetCarried
    LEAVE_CASE
