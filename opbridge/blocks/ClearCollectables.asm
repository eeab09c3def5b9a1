; ClearCollectables, cdecl: the collectables idle, every object that the
; game still has destroyed and every record empty. An item's object is
; looked up by its handle first: one that the game deleted on its own is
; left alone, and so is another object in its pool slot.
%include "block.inc"
%include "collectables.inc"
    push ebx
    push esi
    push edi
    mov eax, CollectablesActive
    mov byte [eax], 0
    mov esi, Collectables
    mov edi, ITEM_COUNT
.record:
    mov eax, [esi + ITEM_OBJ]
    cmp eax, NO_OBJECT
    je .empty
    mov dword [esi + ITEM_OBJ], NO_OBJECT
    push eax
    mov ecx, [HOST(OBJECT_POOL)]
    call HOST(OBJECT_LOOKUP)      ; thiscall (handle): the object, or 0
    test eax, eax
    jz .empty
    mov ebx, eax
    DESTROY_ENTITY ebx
.empty:
    mov byte [esi + ITEM_KIND], 0
    add esi, ITEM_SIZE
    dec edi
    jnz .record
    pop edi
    pop esi
    pop ebx
    ret
