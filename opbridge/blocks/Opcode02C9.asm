; 02C9: the player's vehicle drops what it carries (ResetCarried).
%define RANGE 700
%include "block.inc"
    ENTER_CASE
    CALLOWN ResetCarried
    LEAVE_CASE
