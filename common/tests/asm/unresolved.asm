%include "code_template.inc"
extern Nowhere

TEMPLATE Stray
    call Nowhere
    ret
