; Hook group 3.
%include "macros.inc"

; 0x5B2EF1, 5 bytes. The byte at [ESI] equal to the byte at ECX+0x4A goes to
; 0x5B2F23; otherwise the displaced test: not 0 goes to 0x5B2F05, 0 to 0x5B2EF6.
TEMPLATE hook_5B2EF1
    push eax
    mov al, [esi]
    cmp al, [ecx + 0x4A]
    pop eax
    je HOST(0x5B2F23)
    cmp byte [esi], 0
    jne HOST(0x5B2F05)
    jmp HOST(0x5B2EF6)

; 0x5B2ECD, 6 bytes, back to 0x5B2ED3. The displaced load; then, when AL is
; greater (signed) than the byte at ECX+0x4A, that byte is stored at [ESI].
TEMPLATE hook_5B2ECD
    fld dword [HOST(0x77F9CC)]
    pushfd
    cmp al, [ecx + 0x4A]
    jle .done
    push edx
    mov dl, [ecx + 0x4A]
    mov [esi], dl
    pop edx
.done:
    popfd
    jmp HOST(0x5B2ED3)

; 0x41BFB9, 6 bytes, on at 0x41BFDC: loads entry EAX of table C instead of
; the host's own choice (EAX below 0 takes entry 0, above 3 entry 3).
TEMPLATE hook_41BFB9
    pushfd
    push eax
    push edx
    CLAMP_INDEX eax, LAST_TABLE_C
    LOAD_RECORD edx, MASTER_RECORD_B
    mov edx, [edx + RECORD_B_TABLE_C]
    fld dword [edx + eax * 4]
    pop edx
    pop eax
    popfd
    jmp HOST(0x41BFDC)
