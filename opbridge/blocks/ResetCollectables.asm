; ResetCollectables (takes over the host's reset routine): every record
; empty and the collectables idle. Objects are not touched.
%include "block.inc"
%include "collectables.inc"
    mov eax, Collectables
    mov ecx, ITEM_COUNT
.record:
    mov byte [eax + ITEM_KIND], 0
    add eax, ITEM_SIZE
    dec ecx
    jnz .record
    mov eax, CollectablesActive
    mov byte [eax], 0
    ret
