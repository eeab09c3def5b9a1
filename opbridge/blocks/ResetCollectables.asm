; ResetCollectables (takes over the host's reset routine, which the game runs
; when it clears its world for a new game or a loaded save): every record
; empty and the collectables idle. The objects are not touched: the world
; clear deletes them, as it deletes every mission object, so their handles
; are dropped (a handle kept would, many takings of its slot later, name
; another object of the game's).
%include "block.inc"
%include "collectables.inc"
    mov eax, Collectables
    mov ecx, ITEM_COUNT
.record:
    mov byte [eax + ITEM_KIND], 0
    mov dword [eax + ITEM_OBJ], NO_OBJECT
    add eax, ITEM_SIZE
    dec ecx
    jnz .record
    mov eax, CollectablesActive
    mov byte [eax], 0
    ret
