%include "code_template.inc"

TEMPLATE Lone
    ret
