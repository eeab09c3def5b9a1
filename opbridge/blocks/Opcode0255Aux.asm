; Auxiliary block of 0255, called with ECX = the player record: in state 0,
; the player goes to state 3, takes the host counter 0x974B2C into its field
; 0xD0, and host routine 0x429F90 runs on it.
%include "block.inc"
    cmp byte [ecx + PLAYER_STATE], 0
    jne .done
    mov byte [ecx + PLAYER_STATE], 3
    mov eax, [HOST(0x974B2C)]
    mov [ecx + 0xD0], eax
    call HOST(0x429F90)           ; ECX unchanged
.done:
    ret
