; Chase playback and the script side: the routines that the patch set puts
; behind the re-aimed host calls (chase vehicle pass, chase update, skip
; filter), behind the script-start and loading-group jumps, and into the
; host's script-command tables.
;
; For now each does exactly what the host did there before: the re-aimed
; calls go on to the host routine they called, the hooks make the
; instructions they replace and jump back, and the command bodies end as
; their dispatch routine's default case.
bits 32
%include "host.inc"
%include "commands.inc"

section .text

; ---------------------------------------------------------------------------
; Called from 0x4D75EE (was host 0x4D5A10).
HOST_WORD 0x4D5A10
global sg_chase_vehicle_pass
sg_chase_vehicle_pass:
    jmp [host_0x4D5A10]

; Called from 0x4D75F3 and 0x4D7B47 (was host 0x4D5B40).
HOST_WORD 0x4D5B40
global sg_chase_update
sg_chase_update:
    jmp [host_0x4D5B40]

; Called from 0x608CD9 and 0x451746 with the caller's object in ECX (was
; host 0x42B730).
HOST_WORD 0x42B730
global sg_skip_filter
sg_skip_filter:
    jmp [host_0x42B730]

; ---------------------------------------------------------------------------
; Jump from 0x4A4F45, which pushed the main script's name.
HOST_WORD 0x68D9A8
HOST_WORD 0x4A4F4A
global sg_script_start_hook
sg_script_start_hook:
    push dword [host_0x68D9A8]
    jmp [host_0x4A4F4A]

; Jump from 0x42B4AD: EAX a host object, ECX a value.
HOST_WORD 0x42B4B3
global sg_loading_group_hook
sg_loading_group_hook:
    mov [eax + 0x170], ecx
    jmp [host_0x42B4B3]

; ---------------------------------------------------------------------------
; Command bodies, by the table entry that leads to them.

global sg_command_vehicle_flag_test         ; 0x689740, command 0x015E
sg_command_vehicle_flag_test:
    DEFAULT_CASE 300

global sg_command_chase_start               ; 0x68A1D0
sg_command_chase_start:
    DEFAULT_CASE 800

global sg_command_chase_stop                ; 0x68A1D4
sg_command_chase_stop:
    DEFAULT_CASE 800

global sg_command_chase_vehicle_removal     ; 0x6D758C
sg_command_chase_vehicle_removal:
    DEFAULT_CASE 1000

global sg_command_text_call                 ; 0x68A21C
sg_command_text_call:
    DEFAULT_CASE 800

global sg_command_skip_counter_set          ; 0x68A22C
sg_command_skip_counter_set:
    DEFAULT_CASE 800

global sg_command_host_value_test           ; 0x68A060
sg_command_host_value_test:
    DEFAULT_CASE 900

global sg_command_character_into_vehicle    ; 0x6D7624
sg_command_character_into_vehicle:
    DEFAULT_CASE 1000

global sg_command_vehicle_occupant_query    ; 0x6D762C
sg_command_vehicle_occupant_query:
    DEFAULT_CASE 1000
