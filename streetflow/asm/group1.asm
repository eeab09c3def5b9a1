; Hook group 1.
%include "macros.inc"

; 0x48C5DE, 8 bytes, back to 0x48C5E6. For a 16-bit value at ESP+0x24 below
; 300 the float at ESP+0x60 becomes record B +0x1C, unless that is 0. Then
; the displaced load and compare. The host stack below ESP is left alone
; except for the one slot 0xB0 below it, which keeps EAX.
TEMPLATE hook_48C5DE
    cmp word [esp + 0x24], 300
    jae .displaced
    mov [esp - 0xB0], eax
    LOAD_RECORD eax, MASTER_RECORD_B
    mov eax, [eax + 0x1C]
    test eax, 0x7FFFFFFF            ; +0.0 and -0.0 both count as 0
    jz .restore
    mov [esp + 0x60], eax
.restore:
    mov eax, [esp - 0xB0]
.displaced:
    fld dword [esp + 0x60]
    fcomp dword [esp + 0x5C]
    jmp HOST(0x48C5E6)

; 0x4A4B16, 5 bytes, back to 0x4A4B1B. The displaced call, then host
; 0x5ABA10 as a method of the host object at 0x978E58; ECX as the first call
; left it.
TEMPLATE hook_4A4B16
    call HOST(0x4A6D80)
    push ecx
    mov ecx, HOST(0x978E58)
    call HOST(0x5ABA10)
    pop ecx
    jmp HOST(0x4A4B1B)
