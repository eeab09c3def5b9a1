; Hook group 2: two host products scaled by an entry of table A or B. The
; host byte at 0xA10B6B picks the entry; above the last entry it is the last.
%include "macros.inc"

; Multiplies the x87 top by entry [byte at 0xA10B6B] of the table whose
; address is the word at %2 of the record at master offset %1.
%macro SCALE_BY_TABLE_ENTRY 2
    pushfd
    push eax
    push edx
    movzx eax, byte [HOST(0xA10B6B)]
    CLAMP_INDEX eax, LAST_TABLE_AB
    LOAD_RECORD edx, %1
    mov edx, [edx + %2]
    fmul dword [edx + eax * 4]
    pop edx
    pop eax
    popfd
%endmacro

; 0x426EAE, 6 bytes, back to 0x426EB4: the displaced multiplication, then table B.
TEMPLATE hook_426EAE
    fmul dword [HOST(0x686FC8)]
    SCALE_BY_TABLE_ENTRY MASTER_RECORD_B, RECORD_B_TABLE_B
    jmp HOST(0x426EB4)

; 0x53BEBB, 6 bytes, back to 0x53BEC1: the displaced multiplication, then table A.
TEMPLATE hook_53BEBB
    fmul dword [HOST(0x694DC0)]
    SCALE_BY_TABLE_ENTRY MASTER_RECORD_A, RECORD_A_TABLE_A
    jmp HOST(0x53BEC1)
