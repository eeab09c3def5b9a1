; 02C6: removes every collectable (ClearCollectables).
%define RANGE 700
%include "block.inc"
extern ClearCollectables
    ENTER_CASE
    call ClearCollectables
    LEAVE_CASE
