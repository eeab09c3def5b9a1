; Chase playback and the script side: the routines behind the re-aimed host
; calls (chase vehicle pass, chase update, skip filter), behind the
; script-start and loading-group jumps, and in the host's script-command
; tables. The playback itself is C++ (chase.cpp); the entries here keep the
; host's registers, flags and x87 state around it.
bits 32
%include "host.inc"
%include "commands.inc"

extern sg_chase_begin
extern sg_chase_end
extern sg_chase_reset
extern sg_chase_remove_vehicle
extern sg_chase_play
extern sg_chase_run_vehicles

; Occupant slots of a host vehicle: eight passengers from +0x1AC, after the
; driver at +0x1A8 (streetflow bounds its passenger pass alike); the words up
; to the occupant count byte at +0x1D0 are never taken for an occupant.
%define VEHICLE_OCCUPANTS      0x1AC
%define VEHICLE_OCCUPANT_SLOTS 8

section .data
global sg_skip_counter
sg_skip_counter:
    db 0
start_script_name:
    db "Start script", 0

section .text

; CALL_KEEPING_ALL routine: calls a C++ routine with every register, the
; flags and the x87 state as the host had them kept around it.
%macro CALL_KEEPING_ALL 1
    pushfd
    pushad
    mov ebp, esp
    sub esp, 108
    and esp, -16
    fnsave [esp]
    cld
    call %1
    frstor [esp]
    mov esp, ebp
    popad
    popfd
%endmacro

; ---------------------------------------------------------------------------
; Called from 0x4D75EE.
global sg_chase_vehicle_pass
sg_chase_vehicle_pass:
    CALL_KEEPING_ALL sg_chase_run_vehicles
    ret

; Called from 0x4D75F3 and 0x4D7B47.
global sg_chase_update
sg_chase_update:
    CALL_KEEPING_ALL sg_chase_play
    ret

; Called from 0x608CD9 and 0x451746 with the caller's object in ECX: while
; the counter is not 0, a call is swallowed and counted down.
HOST_WORD 0x42B730
global sg_skip_filter
sg_skip_filter:
    pushfd
    cmp byte [sg_skip_counter], 0
    je .pass
    dec byte [sg_skip_counter]
    popfd
    ret
.pass:
    popfd
    jmp [host_0x42B730]

; ---------------------------------------------------------------------------
; Jump from 0x4A4F45, which pushed the main script's name: the chase of an
; earlier game is forgotten.
HOST_WORD 0x4A4F4A
global sg_script_start_hook
sg_script_start_hook:
    CALL_KEEPING_ALL sg_chase_reset
    push start_script_name
    jmp [host_0x4A4F4A]

; Jump from 0x42B4AD: EAX a host object, ECX a value. EBX is given up (the
; arguments are popped into it); EAX, ECX, EDX and the flags are kept for
; the host code after the site.
HOST_WORD 0xA0D9AC
HOST_WORD 0x4A6D90
HOST_WORD 0x4A6E80
HOST_WORD 0x42B4B3
global sg_loading_group_hook
sg_loading_group_hook:
    mov [eax + 0x170], ecx
    pushfd
    push eax
    push ecx
    push edx
    mov ebx, [host_0xA0D9AC]
    push dword [ebx]
    call [host_0x4A6D90]
    pop ebx
    push eax
    call [host_0x4A6E80]
    pop ebx
    pop edx
    pop ecx
    pop eax
    popfd
    jmp [host_0x42B4B3]

; ---------------------------------------------------------------------------
; Command bodies, by the table entry that leads to them. A handle that its
; pool does not resolve makes a body do nothing with it; the parameters are
; still read and the results written.

; 0x689740, command 0x015E: true when the vehicle's byte +0x5C5 is 0.
global sg_command_vehicle_flag_test
sg_command_vehicle_flag_test:
    SCRIPT_CASE_SCRIPT esi, 300
    READ_PARAMETERS esi, 1
    PARAMETER edx, 0
    LOOKUP_VEHICLE(edx)
    xor edx, edx
    test eax, eax
    jz .report
    cmp byte [eax + 0x5C5], 0
    sete dl
.report:
    SET_CONDITION esi, dl
    END_COMMAND 300

; 0x68A1D0: the chase starts.
HOST_WORD 0x4D0ED0
HOST_WORD 0x4D0E50
global sg_command_chase_start
sg_command_chase_start:
    call [host_0x4D0ED0]
    call sg_chase_begin
    call [host_0x4D0E50]
    END_COMMAND 800

; 0x68A1D4: the chase stops.
global sg_command_chase_stop
sg_command_chase_stop:
    call sg_chase_end
    END_COMMAND 800

; 0x6D758C: one chase vehicle leaves.
global sg_command_chase_vehicle_removal
sg_command_chase_vehicle_removal:
    SCRIPT_CASE_SCRIPT esi, 1000
    READ_PARAMETERS esi, 1
    PARAMETER eax, 0
    push eax
    call sg_chase_remove_vehicle
    add esp, 4
    END_COMMAND 1000

; 0x68A21C: a text named by the 8-byte key in the script, then 8 parameters.
HOST_WORD 0x821280        ; script space
HOST_WORD 0x94B220        ; the host's text table
HOST_WORD 0x584F30        ; text of a key: thiscall table, (key)
HOST_WORD 0x429B60        ; cdecl, 10 arguments
global sg_command_text_call
sg_command_text_call:
    SCRIPT_CASE_SCRIPT esi, 800
    mov eax, [esi + SCRIPT_POSITION]
    add eax, [host_0x821280]
    push eax
    mov ecx, [host_0x94B220]
    call [host_0x584F30]
    mov edi, eax                        ; the text
    add dword [esi + SCRIPT_POSITION], 8
    READ_PARAMETERS esi, 8
    mov ebx, [host_0x7D7438]
    push 1
    xor eax, eax
    cmp byte [ebx + 4 * 7], 0
    setne al
    push eax
    push dword [ebx + 4 * 6]
    push dword [ebx + 4 * 5]
    push dword [ebx + 4 * 4]
    push edi
    push dword [ebx + 4 * 3]
    movzx eax, word [ebx + 4 * 2]
    push eax
    push dword [ebx + 4 * 1]
    push dword [ebx + 4 * 0]
    call [host_0x429B60]
    END_COMMAND 800, 40                 ; its arguments go with the frame

; 0x68A22C: the skip filter swallows the next four calls, or none.
global sg_command_skip_counter_set
sg_command_skip_counter_set:
    SCRIPT_CASE_SCRIPT esi, 800
    READ_PARAMETERS esi, 1
    PARAMETER eax, 0
    test al, al
    setne al
    shl al, 2
    mov [sg_skip_counter], al
    END_COMMAND 800

; 0x68A060: true when the parameter equals the host's value at 0xA0D9AC.
global sg_command_host_value_test
sg_command_host_value_test:
    SCRIPT_CASE_SCRIPT esi, 900
    READ_PARAMETERS esi, 1
    PARAMETER eax, 0
    mov ecx, [host_0xA0D9AC]
    cmp eax, [ecx]
    sete dl
    SET_CONDITION esi, dl
    END_COMMAND 900

; 0x6D7624: a character gets into a vehicle (seat < 0: as its driver).
HOST_WORD 0x5B8E60        ; vehicle: set driver (character)
HOST_WORD 0x5B8D50        ; vehicle: add passenger (character, seat)
HOST_WORD 0x4C6AC0        ; vehicle: register a reference (address)
HOST_WORD 0x4F7920
HOST_WORD 0x512520        ; character: enters vehicle (vehicle, 0)
global sg_command_character_into_vehicle
sg_command_character_into_vehicle:
    SCRIPT_CASE_SCRIPT ebp, 1000
    READ_PARAMETERS ebp, 3
    PARAMETER edx, 0
    LOOKUP_CHARACTER(edx)
    mov esi, eax                        ; C
    PARAMETER edx, 1
    LOOKUP_VEHICLE(edx)
    mov edi, eax                        ; V
    test esi, esi
    jz .done
    test edi, edi
    jz .done
    PARAMETER eax, 2
    test eax, eax
    js .driver
    push eax
    push esi
    mov ecx, edi
    call [host_0x5B8D50]
    jmp .seated
.driver:
    push esi
    mov ecx, edi
    call [host_0x5B8E60]
.seated:
    mov [esi + 0x3A8], edi
    lea eax, [esi + 0x3A8]
    push eax
    mov ecx, edi
    call [host_0x4C6AC0]
    mov byte [esi + 0x3AC], 1
    cmp dword [esi + 0x244], 11
    jne .marked
    mov ecx, esi
    call [host_0x4F7920]
.marked:
    and byte [esi + 0x51], 0xFE
    push 0
    push edi
    mov ecx, esi
    call [host_0x512520]
.done:
    END_COMMAND 1000

; 0x6D762C: the handle of the character in a vehicle's seat; -1 for no
; vehicle, a seat beyond the vehicle's slots or an empty seat.
global sg_command_vehicle_occupant_query
sg_command_vehicle_occupant_query:
    SCRIPT_CASE_SCRIPT esi, 1000
    READ_PARAMETERS esi, 2
    PARAMETER edx, 0
    LOOKUP_VEHICLE(edx)
    PARAMETER ecx, 1
    movzx ecx, cl
    mov edx, -1
    test eax, eax
    jz .result
    cmp ecx, VEHICLE_OCCUPANT_SLOTS
    jae .result
    mov eax, [eax + VEHICLE_OCCUPANTS + 4 * ecx]
    test eax, eax
    jz .result
    push eax
    mov ecx, [host_0x97F2AC]
    mov ecx, [ecx]
    call [host_0x451CF0]
    mov edx, eax
.result:
    mov eax, [host_0x7D7438]
    mov [eax], edx
    WRITE_RESULTS esi, 1
    END_COMMAND 1000
