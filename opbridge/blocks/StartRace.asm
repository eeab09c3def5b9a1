; StartRace, cdecl (race number): race 0 lays out the race route as items
; of kind 2 with objects of the number at 0x68E9A0. No other race has a
; route: those place nothing.
%include "block.inc"
%include "collectables.inc"
    push ebx
    push esi
    push edi
    push ebp
    cmp dword [esp + 20], 0
    jne .done
    mov esi, RaceRoute
    mov bl, 2
    mov ebp, HOST(0x68E9A0)
    LAY_OUT_ROUTE
.done:
    pop ebp
    pop edi
    pop esi
    pop ebx
    ret
    CREATE_OBJECT_ROUTINE
