%include "code_template.inc"

TEMPLATE Other
global Shared
Shared:
    ret
