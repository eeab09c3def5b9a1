; 0255 (x, y, z, heading): passes a restart position and heading to the
; host and, when the player in focus is in state 0, puts it into state 3
; through the auxiliary block (Opcode0255Aux).
%define RANGE 500
%include "block.inc"
extern Opcode0255Aux
    ENTER_CASE
    READ_PARAMS 4
    sub esp, 12                 ; the position handed to the host
    mov ebx, HOST(PARAMS)
    mov eax, [ebx]
    mov [esp], eax
    mov eax, [ebx + 4]
    mov [esp + 4], eax
    mov eax, [ebx + 8]
    mov [esp + 8], eax
    fld dword [HOST(0x689808)]  ; height limit
    fld dword [esp + 8]         ; st0 = z, st1 = limit
    fcomip st0, st1
    fstp st0
    jp .position_ready          ; unordered: keep z
    ja .position_ready          ; z above the limit
    push dword [esp + 4]
    push dword [esp + 4]        ; (x, y)
    call HOST(0x4D5540)
    add esp, 8
    fstp dword [esp + 8]        ; z := ground height
.position_ready:
    push dword [ebx + 12]       ; heading
    lea eax, [esp + 4]
    push eax
    call HOST(0x4429E0)
    add esp, 20                 ; arguments and the position
    movzx eax, byte [HOST(PLAYER_IN_FOCUS)]
    cmp eax, PLAYER_COUNT
    jae .done                   ; no such player record
    imul eax, eax, PLAYER_SIZE
    mov ebx, HOST(PLAYERS)
    add ebx, eax
    cmp byte [ebx + PLAYER_STATE], 0
    je .restart
    mov eax, RestartCriticalText
    push eax
    call HOST(0x648AC0)
    add esp, 4
.restart:
    mov ecx, ebx
    call Opcode0255Aux
.done:
    LEAVE_CASE
