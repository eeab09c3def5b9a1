; SineOfPhase, cdecl (angle: float) -> sine on the FPU stack. When the sine
; instruction reports its argument out of range, the host's reduction
; routine brings it into range and the sine is taken again.
%include "block.inc"
    fld dword [esp + 4]
    fsin
    fnstsw ax
    test ah, 0x04               ; C2: out of range
    jz .done
    call HOST(0x642920)
    fsin
.done:
    ret
