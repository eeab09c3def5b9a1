; StartScramble, cdecl (0): copies one of the three scramble routes, drawn
; at random, into RouteBuffer and lays it out as items of kind 1 with
; objects of the number at 0x68E9B4.
%include "block.inc"
%include "collectables.inc"
    push ebx
    push esi
    push edi
    push ebp
    push 3
    call RandomBelow
    add esp, 4
    imul eax, eax, ROUTE_BYTES
    mov esi, ScrambleRoutes
    add esi, eax
    mov edi, RouteBuffer
    mov ecx, ROUTE_BYTES / 4
    cld
    rep movsd
    mov esi, RouteBuffer
    mov bl, 1
    mov ebp, HOST(0x68E9B4)
    LAY_OUT_ROUTE
    pop ebp
    pop edi
    pop esi
    pop ebx
    ret
    CREATE_OBJECT_ROUTINE
