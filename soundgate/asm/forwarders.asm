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
; Loaded into a program that runs already, soundgate has no start-up: its
; DLL entry points every slot at the export's binder instead. The first
; call of any export loads the real library and fills the table
; (sg_bind_sound_library, outside the loader's lock, which LoadLibrary held
; during the entry), then goes on through the export's slot to the real
; function, with the caller's stack, registers and flags.
;
; sound_exports.inc (made from sound_exports.txt) lists the exports:
; SOUND_EXPORT name, 'decorated name', bytes the callee removes.
bits 32

extern sg_bind_sound_library    ; void sg_bind_sound_library(void), C

section .text
; Entered by a binder's jump with the address of its slot on top of the
; caller's return address and arguments.
sg_bind_and_forward:
    pushfd
    pushad
    cld
    call sg_bind_sound_library
    popad
    popfd
    xchg eax, [esp]         ; EAX: the slot; the caller's EAX in its place
    mov eax, [eax]          ; what the slot holds now
    xchg eax, [esp]         ; the caller's EAX back, the function on top
    ret                     ; into it, as if the caller had called it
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
bind_%1:
    push slot_%1
    jmp sg_bind_and_forward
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
%unmacro SOUND_EXPORT 3

; Each slot's binder and fallback, in slot order.
align 4
global sg_forward_binders
sg_forward_binders:
%macro SOUND_EXPORT 3
    dd bind_%1
%endmacro
%include "sound_exports.inc"
%unmacro SOUND_EXPORT 3

global sg_forward_fallbacks
sg_forward_fallbacks:
%macro SOUND_EXPORT 3
    dd fallback_%1
%endmacro
%include "sound_exports.inc"

align 4
global sg_forward_count
sg_forward_count:
    dd sound_export_count
