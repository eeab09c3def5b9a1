; ClearCollectables, cdecl: the collectables idle, every object destroyed
; and every record empty.
%include "block.inc"
%include "collectables.inc"
    push ebx
    push esi
    mov eax, CollectablesActive
    mov byte [eax], 0
    mov esi, Collectables
    mov ebx, ITEM_COUNT
.record:
    push ebx
    mov ebx, [esi + ITEM_OBJ]
    test ebx, ebx
    jz .empty
    DESTROY_ENTITY ebx
    mov dword [esi + ITEM_OBJ], 0
.empty:
    mov byte [esi + ITEM_KIND], 0
    pop ebx
    add esi, ITEM_SIZE
    dec ebx
    jnz .record
    pop esi
    pop ebx
    ret
