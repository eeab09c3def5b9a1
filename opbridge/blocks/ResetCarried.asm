; ResetCarried, cdecl: the player's vehicle drops its carried items; its
; floats 0xB8 and 0xBC are divided by the multiplier 0xC0, which becomes 1.
%include "block.inc"
    call HOST(0x4BC1E0)
    test eax, eax
    jz .done
    mov byte [eax + 0x201], 0
    fld dword [eax + 0xB8]
    fdiv dword [eax + 0xC0]
    fstp dword [eax + 0xB8]
    fld dword [eax + 0xBC]
    fdiv dword [eax + 0xC0]
    fstp dword [eax + 0xBC]
    fld1
    fstp dword [eax + 0xC0]
.done:
    ret
