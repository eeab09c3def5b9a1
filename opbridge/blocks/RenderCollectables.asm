; RenderCollectables (takes over the host's render routine): the work is
; done by CollectablesRender, called like CollectablesUpdate.
%include "block.inc"
    jmp CollectablesRender
