; Hook group 6: the band record numbered by the 32-bit value at ESP+0x20
; minus 7 (kept within the nine records) shapes a host value.
%include "macros.inc"

; Register %1 = address of the band record for the value at [ESP + %2]; %3 is
; used for the base.
%macro BAND_RECORD 3
    mov %1, [esp + %2]
    sub %1, FIRST_BAND_NUMBER
    CLAMP_INDEX %1, LAST_BAND
    shl %1, BAND_RECORD_SHIFT
    LOAD_RECORD %3, MASTER_BANDS
    add %1, %3
%endmacro

; 0x53C213, 6 bytes, back to 0x53C219: top = B+0x00 + top * (1 + B+0x04 - B+0x00).
TEMPLATE hook_53C213
    pushfd
    push eax
    push edx
    BAND_RECORD eax, 12 + 0x20, edx
    fld1
    fadd dword [eax + 4]
    fsub dword [eax]
    fmulp st1, st0
    fadd dword [eax]
    pop edx
    pop eax
    popfd
    jmp HOST(0x53C219)

; 0x53C44B, 6 bytes. D = top * 1000.0 truncated (the top is popped; the host
; slots ESP+0x00 and ESP+0x30 hold the control words and D). Below short
; +0x08 of the band record: ESP+0x14 = 1, on at 0x53C467; below +0x08 plus
; +0x0A: on at 0x53C467; else on at 0x53C484.
TEMPLATE hook_53C44B
    fmul dword [.thousand]
    fnstcw [esp]
    fnstcw [esp + 2]
    or word [esp + 2], 0x0C00
    fldcw [esp + 2]
    fistp dword [esp + 0x30]
    fldcw [esp]
    push eax
    push ecx
    push edx
    BAND_RECORD eax, 12 + 0x20, edx
    mov ecx, [esp + 12 + 0x30]      ; D
    movsx edx, word [eax + 0x08]
    cmp ecx, edx
    jl .first
    movsx eax, word [eax + 0x0A]
    add edx, eax
    cmp ecx, edx
    pop edx
    pop ecx
    pop eax
    jl HOST(0x53C467)
    jmp HOST(0x53C484)
.first:
    pop edx
    pop ecx
    pop eax
    mov dword [esp + 0x14], 1
    jmp HOST(0x53C467)
    align 4
.thousand: dd 1000.0
