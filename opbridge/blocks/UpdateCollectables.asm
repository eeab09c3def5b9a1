; UpdateCollectables (takes over the host's update routine): the work is
; done by CollectablesUpdate, a cdecl routine of opbridge without arguments
; that keeps EBX, ESI, EDI and EBP; it returns to the host's caller.
%include "block.inc"
    jmp CollectablesUpdate
