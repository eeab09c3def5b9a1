; ProjectilesInBox, cdecl (minX, maxX, minY, maxY, minZ, maxZ: floats;
; destroy: 32-bit). AL := 1 when an active projectile of kind 12, 15 or 16
; lies inside the box (faces included), else 0. With destroy non-zero every
; such projectile is deactivated and destroyed. A counted slot without an
; entity is skipped.
%include "block.inc"

%define SLOTS          0x7DB888     ; 32 records of 28 bytes
%define SLOT_SIZE      28
%define SLOT_ACTIVE    0x0C
%define ENTITIES       0x94B708     ; 32 entity pointers
%define SLOT_COUNT     32

; arguments, after the four pushes below
%define MIN_X   esp + 20
%define MAX_X   esp + 24
%define MIN_Y   esp + 28
%define MAX_Y   esp + 32
%define MIN_Z   esp + 36
%define MAX_Z   esp + 40
%define DESTROY esp + 44
%define RESULT  ebp                 ; the answer so far (0 or 1)

; INSIDE coordinate, low, high: jumps to .next unless low <= coordinate <= high
; (ordered). The coordinate stays on the FPU stack only during the test.
%macro INSIDE 3
    fld dword [%1]
    fld dword [%2]              ; st0 = low, st1 = coordinate
    fcomip st0, st1
    jp %%out
    ja %%out                    ; low > coordinate
    fld dword [%3]              ; st0 = high, st1 = coordinate
    fcomip st0, st1
    jp %%out
    jb %%out                    ; high < coordinate
    fstp st0
    jmp %%in
%%out:
    fstp st0
    jmp .next
%%in:
%endmacro

    push ebx
    push esi
    push edi
    push ebp
    xor RESULT, RESULT
    xor ebx, ebx                ; slot index
.slot:
    imul esi, ebx, SLOT_SIZE
    mov eax, HOST(SLOTS)
    add esi, eax                ; slot record
    cmp byte [esi + SLOT_ACTIVE], 0
    je .next
    mov eax, [esi]
    cmp eax, 12
    je .counted
    cmp eax, 15
    je .counted
    cmp eax, 16
    jne .next
.counted:
    mov eax, HOST(ENTITIES)
    mov edi, [eax + 4 * ebx]    ; the entity
    test edi, edi
    jz .next
    INSIDE edi + POS_X, MIN_X, MAX_X
    INSIDE edi + POS_Y, MIN_Y, MAX_Y
    INSIDE edi + POS_Z, MIN_Z, MAX_Z
    mov RESULT, 1
    cmp dword [DESTROY], 0
    je .next
    mov byte [esi + SLOT_ACTIVE], 0
    DESTROY_ENTITY edi
.next:
    inc ebx
    cmp ebx, SLOT_COUNT
    jb .slot
    mov eax, RESULT
    pop ebp
    pop edi
    pop esi
    pop ebx
    ret
