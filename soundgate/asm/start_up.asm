; The start-up routine: where the host's entry point leads while soundgate
; diverts it. It runs on the host's main thread before any host code, with
; the stack and registers that the loader gave the entry. It keeps them all,
; has sg_start_up do the work (load the real library, fill the forwarding
; table, apply the patch set, write the entry's 5 bytes back, start
; opbridge.asi and streetflow.asi) and then jumps, not calls, to the entry:
; the host starts as if nothing had happened.
bits 32

extern sg_start_up      ; void sg_start_up(void), C
extern sg_host_entry    ; the entry's address

section .text
global sg_start_up_routine
sg_start_up_routine:
    pushfd
    pushad
    cld
    call sg_start_up
    popad
    popfd
    jmp [sg_host_entry]
