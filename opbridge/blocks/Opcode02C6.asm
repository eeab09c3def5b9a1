; 02C6: removes every collectable (ClearCollectables).
%define RANGE 700
%include "block.inc"
    ENTER_CASE
    CALLOWN ClearCollectables
    LEAVE_CASE
