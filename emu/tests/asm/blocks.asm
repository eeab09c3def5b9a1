; Hand-written command blocks for the stand-in script interpreter's tests,
; as a DLL would install them in a dispatch slot. Host addresses are those of
; the base layout (the tests run them in the US 1.0 variant). The file starts
; with a table of entry addresses, in the order of the test's Block
; enumeration.
bits 32
org 0x30100000

entries:
    dd block_00ac, block_00ac_short_exit, block_032d, block_032d_without_release

; Reads one parameter, doubles it, writes it to the result variable that
; follows and answers true. %1: the script object's place at case entry.
%macro DOUBLE_AND_ANSWER_TRUE 1
    mov ecx, %1
    push ecx
    push 1
    lea eax, [ecx+0x10]
    push eax
    call 0x451010                    ; read 1 parameter
    shl dword [0x7D7438], 1
    mov ecx, [esp]
    push 1
    lea eax, [ecx+0x10]
    push eax
    call 0x450E50                    ; write 1 result
    mov ecx, [esp]
    push 1
    call 0x463F00                    ; condition true
    add esp, 4
    xor al, al
%endmacro

; 100-199 exit: locals 0x188, then EBP, EDI, ESI, EBX.
block_00ac:
    DOUBLE_AND_ANSWER_TRUE ebp
    add esp, 0x188
    pop ebp
    pop edi
    pop esi
    pop ebx
    ret 4

; The same with one register too few popped.
block_00ac_short_exit:
    DOUBLE_AND_ANSWER_TRUE ebp
    add esp, 0x188
    pop ebp
    pop edi
    pop esi
    ret 4

; 800-899 exit: release of the local at ESP+0x120, locals 0x2D0, four registers.
block_032d:
    DOUBLE_AND_ANSWER_TRUE [esp+0x18]
    lea ecx, [esp+0x120]
    call 0x4DFAE0
    add esp, 0x2D0
    pop ebp
    pop edi
    pop esi
    pop ebx
    ret 4

; The same without the release of the local.
block_032d_without_release:
    DOUBLE_AND_ANSWER_TRUE [esp+0x18]
    add esp, 0x2D0
    pop ebp
    pop edi
    pop esi
    pop ebx
    ret 4
