%include "code_template.inc"

TEMPLATE Reach
    jmp short HOST(0x428E93)
