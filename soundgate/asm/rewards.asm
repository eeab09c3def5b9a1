; The damage and destruction rewards and the small hooks: the routines that
; the patch set's jumps from host code lead to.
;
; For now each makes exactly the host instructions that its jump replaced and
; jumps back right after them, keeping every register and flag that those
; instructions keep.
bits 32
%include "host.inc"

section .text

; Damage, entry: jump from 0x59B571.
HOST_WORD 0x59B576
global sg_damage_entry_hook
sg_damage_entry_hook:
    mov ebx, ecx
    and ah, 0x44
    jmp [host_0x59B576]

; Damage, state test: jump from 0x59C0E5, which called host 0x5A9850 as a
; method of ECX (its stack argument already pushed).
HOST_WORD 0x5A9850
HOST_WORD 0x59C0EA
global sg_damage_state_test_hook
sg_damage_state_test_hook:
    call [host_0x5A9850]
    jmp [host_0x59C0EA]

; Damage, reward: jump from 0x59C104.
HOST_WORD 0x59C10C
global sg_damage_reward_hook
sg_damage_reward_hook:
    fld dword [esp + 0x4C]
    fsub dword [esp + 0x0C]
    jmp [host_0x59C10C]

; Destruction, direct: jump from 0x598C62.
HOST_WORD 0x598C6A
global sg_destruction_direct_hook
sg_destruction_direct_hook:
    mov ecx, ebp
    mov eax, [ebp + 0x5A4]
    jmp [host_0x598C6A]

; Destruction by the player: jump from 0x5B9002.
HOST_WORD 0x5B900A
global sg_destruction_by_player_hook
sg_destruction_by_player_hook:
    mov ecx, ebp
    mov eax, [ebp + 0x224]
    jmp [host_0x5B900A]

; Offset: jump from 0x431599.
HOST_WORD 0x43159E
global sg_offset_hook
sg_offset_hook:
    sub eax, 500
    jmp [host_0x43159E]

; Threshold: jump from 0x430D0B, which compared the host value at
; 0x94ADC8 + 8 * EAX with 100. EBX holds the translated table meanwhile.
HOST_WORD 0x94ADC8
HOST_WORD 0x430D13
global sg_threshold_hook
sg_threshold_hook:
    push ebx
    mov ebx, [host_0x94ADC8]
    cmp dword [ebx + eax * 8], 100
    pop ebx
    jmp [host_0x430D13]

; Text colour: jump from 0x49C096, which stored the value on top of the x87
; stack and pushed the alpha in EAX.
HOST_WORD 0x49C09B
global sg_text_colour_hook
sg_text_colour_hook:
    fstp dword [esp + 0x14]
    push eax
    jmp [host_0x49C09B]
