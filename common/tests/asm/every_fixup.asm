; One of each fix-up the templates may hold, for the tests of the tool and
; the linker.
%include "code_template.inc"
extern Counter, Routine, host_428E93

TEMPLATE First
    mov eax, [HOST(0x7D7438) + 8]   ; absolute, host address 0x7D7440
    call HOST(0x451010)             ; relative, host routine
    mov ecx, Counter + 4            ; absolute, own symbol with an addend
    call Routine                    ; relative, own symbol
    jmp Second                      ; relative, another template
    jmp short Second + 1            ; relative, 8-bit, with an addend
    mov al, Counter                 ; absolute, 8-bit
    dd Second + 2                   ; absolute, another template with an addend

; Linked at a host site, so that a short jump reaches host code.
TEMPLATE Second
    jmp short host_428E93
    ret
