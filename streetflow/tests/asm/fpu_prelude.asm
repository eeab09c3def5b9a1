; Test preludes for hook sites that take values on the x87 stack: they push
; zero, one or two floats and jump to the site. The test writes the floats
; and the site into the words at the end; the header lists the entries.
bits 32
org 0x31000000

header:
    dd push_none, push_one, push_two, first_value, second_value, site

; Each starts from an empty x87 stack with the default control word.
push_two:
    fninit
    fld dword [second_value]
    fld dword [first_value]
    jmp [site]
push_one:
    fninit
    fld dword [first_value]
    jmp [site]
push_none:
    fninit
    jmp [site]

    align 4
first_value: dd 0
second_value: dd 0
site: dd 0
