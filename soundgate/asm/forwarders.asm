; The 88 exports of the sound library: each a bare jump through its slot of
; the forwarding table, touching neither the stack nor a register, so that
; the real function sees its caller's arguments and return address and
; returns straight to the caller.
;
; Every slot starts at a fallback of its own, until start-up fills it with
; the real function: the fallback returns 0 and removes the export's
; arguments as the real function would, so that an export of a library that
; is missing (or lacks the name) still returns to its caller.
;
; sound_exports.inc (made from sound_exports.txt) lists the exports:
; SOUND_EXPORT name, 'decorated name', bytes the callee removes.
bits 32

section .text
section .data
global sg_forward_slots
sg_forward_slots:
section .rdata
global sg_forward_names
sg_forward_names:

%assign sound_export_count 0

%macro SOUND_EXPORT 3
section .text
align 16
global sg_forward_%1
sg_forward_%1:
    jmp [slot_%1]
fallback_%1:
    xor eax, eax
%if %3 == 0
    ret
%else
    ret %3
%endif
section .data
slot_%1:
    dd fallback_%1
section .rdata
    dd name_%1
%assign sound_export_count sound_export_count + 1
%endmacro
%include "sound_exports.inc"
%unmacro SOUND_EXPORT 3

; The names that start-up looks up in the real library, in slot order.
%macro SOUND_EXPORT 3
name_%1:
    db %2, 0
%endmacro
%include "sound_exports.inc"

align 4
global sg_forward_count
sg_forward_count:
    dd sound_export_count
