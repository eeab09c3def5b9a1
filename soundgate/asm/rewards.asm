; The damage and destruction rewards and the small hooks: the routines that
; the patch set's jumps from host code lead to.
;
; Each hook does its work, makes the host instructions that its jump replaced
; and jumps back to the host. It keeps every register, flag and x87 slot of
; the host's except those its work names (noted at each hook).
bits 32
%include "host.inc"

; The damage flag: a byte of the host function's frame, at ESP + 0x18 where
; ESP stands at the damage sites (0x59B571, 0x59C104 and the flag's own write
; at 0x59C0FF).
%define DAMAGE_FLAG 0x18

; A host vehicle object: its player pointer and the pointer to its model
; record, whose value the rewards scale with.
%define VEHICLE_PLAYER 0x108
%define VEHICLE_MODEL 0x120
%define MODEL_VALUE 0xD4

HOST_WORD 0x94ADC8                    ; the reward counter (and the table the threshold reads)
HOST_WORD 0x974B2C                    ; the host's millisecond clock
HOST_WORD 0x4BC1E0                    ; the player's vehicle, or 0
HOST_WORD 0x4BC120                    ; the player's character

section .data
streak_last_time: dd 0
streak_count: dd 0

section .rdata
ten: dd 10.0
forty: dd 40.0
; Dividing by these instead of multiplying by 0.000001 or 0.000002 keeps an
; amount that is a whole number exactly that number.
one_million: dd 1000000.0
half_million: dd 500000.0

section .text

; damage_reward(O, X, doubled), stdcall. Adds
; X * (value of O) * (0.000002 if doubled, else 0.000001), truncated, limited
; to 40, when O is the player's vehicle, X > 10 and the amount is at least 3.
; Uses EAX, ECX, EDX and one x87 slot; leaves the x87 control word as found.
global damage_reward
damage_reward:
    push esi
    mov esi, [esp + 8]                ; O
    mov eax, [esi + VEHICLE_PLAYER]
    test eax, eax
    jz .done
    call [host_0x4BC1E0]
    cmp eax, [esi + VEHICLE_PLAYER]
    jne .done
    fld dword [esp + 12]              ; X; not greater than 10 (or not a number): nothing
    fcomp dword [ten]
    fnstsw ax
    sahf
    jbe .done
    ; Full precision, rounding towards zero: X * value is then exact, and
    ; the quotient never rounds up past a whole number.
    sub esp, 12                       ; [esp] control word, [esp + 2] ours, [esp + 4] value
    fnstcw [esp]
    mov ax, [esp]
    or ax, 0x0F00
    mov [esp + 2], ax
    fldcw [esp + 2]
    mov eax, [esi + VEHICLE_MODEL]
    mov eax, [eax + MODEL_VALUE]
    mov [esp + 4], eax
    mov dword [esp + 8], 0
    fild qword [esp + 4]              ; the value, unsigned
    fmul dword [esp + 24]             ; X
    cmp byte [esp + 28], 0            ; doubled
    je .single
    fdiv dword [half_million]
    jmp .limit
.single:
    fdiv dword [one_million]
.limit:
    ; The limit applies to the exact amount, so that no product is too large
    ; for an integer.
    fcom dword [forty]
    fnstsw ax
    sahf
    mov eax, 40
    ja .drop_amount
    fistp dword [esp + 4]
    mov eax, [esp + 4]
    cmp eax, 3
    jl .restore
    jmp .add
.drop_amount:
    fstp st0
.add:
    mov ecx, [host_0x94ADC8]
    add [ecx], eax
.restore:
    fldcw [esp]
    add esp, 12
.done:
    pop esi
    ret 12

; destruction_reward(O), stdcall. A destruction less than 6000 ms after the
; previous one continues the streak; the clock's difference is taken modulo
; 2^32, so that the clock's wrap-around neither starts nor continues a streak
; wrongly. Adds (value of O) / 500 once per destruction of the streak so far.
; Uses EAX, ECX, EDX.
global destruction_reward
destruction_reward:
    mov ecx, [host_0x974B2C]
    mov ecx, [ecx]                    ; now
    mov eax, ecx
    sub eax, [streak_last_time]
    mov [streak_last_time], ecx
    cmp eax, 6000
    jb .streak_goes_on
    mov dword [streak_count], 0
.streak_goes_on:
    inc dword [streak_count]
    mov eax, [esp + 4]                ; O
    mov eax, [eax + VEHICLE_MODEL]
    mov eax, [eax + MODEL_VALUE]
    xor edx, edx
    mov ecx, 500
    div ecx                           ; value * 0.002, truncated
    imul eax, [streak_count]
    mov ecx, [host_0x94ADC8]
    add [ecx], eax
    ret 4

; Damage, entry: jump from 0x59B571. Clears the damage flag; makes
; EBX = ECX, AH = AH AND 0x44, whose flags the host branches on at once, so
; the AND comes last.
HOST_WORD 0x59B576
global sg_damage_entry_hook
sg_damage_entry_hook:
    mov byte [esp + DAMAGE_FLAG], 0
    mov ebx, ecx
    and ah, 0x44
    jmp [host_0x59B576]

; Damage, state test: jump from 0x59C0E5, where the host has pushed the
; argument of 0x5A9850 (so the frame lies 4 higher until that call returns).
; Sets the damage flag when the state of EBX + 0x2A0 differs from that of the
; object in ECX (kept in the frame at ESP + 0x14), after 0x59B2A0; then goes
; on as the reward hook. EAX, ECX and EDX are the host routines'.
HOST_WORD 0x5A9850
HOST_WORD 0x59B2A0
global sg_damage_state_test_hook
sg_damage_state_test_hook:
    call [host_0x5A9850]              ; removes the pushed argument
    mov [esp + 0x14], eax
    push byte 0
    push byte 4
    push byte 19
    mov ecx, ebx
    call [host_0x59B2A0]
    push byte 4
    lea ecx, [ebx + 0x2A0]
    call [host_0x5A9850]
    cmp eax, [esp + 0x14]
    je sg_damage_reward_hook
    mov byte [esp + DAMAGE_FLAG], 1
    ; falls through

; Damage, reward: jump from 0x59C104. damage_reward(EBX, the float at
; ESP + 0x4C, the damage flag); then the host's fld [esp + 0x4C],
; fsub [esp + 0x0C]. Keeps every register and flag.
HOST_WORD 0x59C10C
global sg_damage_reward_hook
sg_damage_reward_hook:
    pushfd
    push eax
    push ecx
    push edx
    movzx eax, byte [esp + 16 + DAMAGE_FLAG]
    push eax
    push dword [esp + 20 + 0x4C]
    push ebx
    call damage_reward
    pop edx
    pop ecx
    pop eax
    popfd
    fld dword [esp + 0x4C]
    fsub dword [esp + 0x0C]
    jmp [host_0x59C10C]

; Destruction, direct: jump from 0x598C62. destruction_reward(EBP); then the
; host's ECX = EBP, EAX = [EBP + 0x5A4]; EBX = EAX as well.
HOST_WORD 0x598C6A
global sg_destruction_direct_hook
sg_destruction_direct_hook:
    push edx
    pushfd
    push ebp
    call destruction_reward
    popfd
    pop edx
    mov ecx, ebp
    mov eax, [ebp + 0x5A4]
    mov ebx, eax
    jmp [host_0x598C6A]

; Destruction by the player: jump from 0x5B9002. destruction_reward(EBP)
; when EBP is not the player's vehicle and its value at 0x224 is the
; player's character; then the host's ECX = EBP, EAX = [EBP + 0x224];
; EBX = EAX as well.
HOST_WORD 0x5B900A
global sg_destruction_by_player_hook
sg_destruction_by_player_hook:
    push edx
    pushfd
    call [host_0x4BC1E0]
    cmp eax, ebp
    je .done
    call [host_0x4BC120]
    cmp eax, [ebp + 0x224]
    jne .done
    push ebp
    call destruction_reward
.done:
    popfd
    pop edx
    mov ecx, ebp
    mov eax, [ebp + 0x224]
    mov ebx, eax
    jmp [host_0x5B900A]

; Offset: jump from 0x431599. EAX = EAX - 1000, flags as TEST EAX, EAX;
; ECX = EAX (as the host's next instruction makes it).
HOST_WORD 0x43159E
global sg_offset_hook
sg_offset_hook:
    sub eax, 1000
    mov ecx, eax
    test eax, eax
    jmp [host_0x43159E]

; Threshold: jump from 0x430D0B. Compares the host value at
; 0x94ADC8 + 8 * EAX with 1000; ECX = EAX, EBX the table.
HOST_WORD 0x430D13
global sg_threshold_hook
sg_threshold_hook:
    mov ecx, eax
    mov ebx, [host_0x94ADC8]
    cmp dword [ebx + ecx * 8], 1000
    jmp [host_0x430D13]

; Text colour: jump from 0x49C096, with the alpha in EAX and a value on the
; x87 stack that the replaced code consumed. Sets the text colour
; (0, 0, 0, alpha) in the frame slot at entry ESP + 0xE8 and the drop colour
; (235, 170, 50, alpha) in the slot at entry ESP + 0xF0, and returns with the
; drop colour's address still pushed, as the host code at 0x49C0B8 expects.
; EAX, ECX and EDX are the host routines'.
HOST_WORD 0x541570
HOST_WORD 0x54FF30
HOST_WORD 0x550170
HOST_WORD 0x49C0B8
global sg_text_colour_hook
sg_text_colour_hook:
    fstp st0
    push eax                          ; the alpha, kept; later the pushed address
    push eax
    push byte 0
    push byte 0
    push byte 0
    lea ecx, [esp + 20 + 0xE8]
    call [host_0x541570]
    lea eax, [esp + 4 + 0xE8]
    push eax
    call [host_0x54FF30]
    add esp, 4
    push dword [esp]                  ; alpha
    push byte 50                      ; blue
    push dword 170                    ; green
    push dword 235                    ; red
    lea ecx, [esp + 20 + 0xF0]
    call [host_0x541570]
    lea eax, [esp + 4 + 0xF0]
    mov [esp], eax
    call [host_0x550170]
    jmp [host_0x49C0B8]
