%include "code_template.inc"

TEMPLATE Lone
    nop
global Shared
Shared:
    ret
