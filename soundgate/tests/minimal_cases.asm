; The benchmark's yardstick for soundgate's command bodies: for each body, the
; least a case of the host's own dispatch routine would have to do to make
; the same host calls with the same arguments, written as the host writes its
; cases (direct calls, no handle checks, no table of translated words).
;
; Assembled as a flat image for a fixed place in the release-1 host, whose
; addresses are the base layout's. It starts with the offsets of its cases,
; in the order of MINIMAL_CASE_ORDER in soundgate_bench.cpp.
bits 32
org 0x38000000

%include "script_frames.inc"

%define SCRIPT_POSITION 0x10
%define PARAMETERS      0x7D7438

cases:
    dd vehicle_flag_test - $$
    dd chase_start - $$
    dd chase_vehicle_removal - $$
    dd chase_stop - $$
    dd text_call - $$
    dd skip_counter_set - $$
    dd host_value_test - $$
    dd character_into_vehicle - $$
    dd vehicle_occupant_query - $$

%macro READ_PARAMETERS 2
    push %2
    lea eax, [%1 + SCRIPT_POSITION]
    push eax
    mov ecx, %1
    call 0x451010
%endmacro

%macro LOOKUP 3
    push %3
    mov ecx, [%1]
    call %2
%endmacro

%macro END_800 0-1 0
    cmp byte [esp + SCRIPT_LOCAL_MATRIX_800 + %1 + LOCAL_MATRIX_OWNED], 0
    je %%detach
    mov eax, [esp + SCRIPT_LOCAL_MATRIX_800 + %1 + LOCAL_MATRIX_ATTACHMENT]
    test eax, eax
    jz %%detach
    push eax
    call 0x6445F0
    add esp, 4
%%detach:
    mov dword [esp + SCRIPT_LOCAL_MATRIX_800 + %1 + LOCAL_MATRIX_ATTACHMENT], 0
    xor al, al
    SCRIPT_CASE_EXIT 800, %1
%endmacro

vehicle_flag_test:
    READ_PARAMETERS esi, 1
    mov edx, [PARAMETERS]
    LOOKUP 0xA0FDE4, 0x451C70, edx
    xor edx, edx
    cmp byte [eax + 0x5C5], 0
    sete dl
    push edx
    mov ecx, esi
    call 0x463F00
    xor al, al
    SCRIPT_CASE_EXIT 300

; The fourteen vehicles: model, x, y, z, heading in degrees, two colours.
struc vehicle_row
    .model:   resd 1
    .x:       resd 1
    .y:       resd 1
    .z:       resd 1
    .heading: resd 1
    .colour1: resb 1
    .colour2: resb 1
    .pad:     resb 2
endstruc
%macro ROW 7
    dd %1, %2, %3, %4, %5
    db %6, %7, 0, 0
%endmacro
vehicle_rows:
    ROW 156, -61.46, -1167.19, 30.99, 63, 2, 1
    ROW 157, -103.83, -1388.83, 31.97, 90, 2, 1
    ROW 170, -363.97, -1031.33, 31.99, 242, 1, 75
    ROW 200, -220.85, -796.69, 30.97, 180, 0, 0
    ROW 150, -150.69, -1473.25, 31.97, 0, 6, 73
    ROW 134, -285.64, -987.6, 31.97, 0, 66, 66
    ROW 224, -161.12, -1377.65, 31.97, 0, 4, 5
    ROW 210, -232.41, -943.93, 31.97, 270, 53, 53
    ROW 224, -157.29, -862.18, 31.97, 155, 41, 1
    ROW 210, -164.44, -889.02, 31.97, 154, 10, 10
    ROW 175, 67.6, -917.49, 42.38, 90, 58, 1
    ROW 150, -368.49, -938.45, 31.97, 266, 6, 75
    ROW 175, -285.64, -987.6, 31.97, 0, 51, 1
    ROW 150, -156.0, -1154.66, 31.97, 0, 6, 76
degrees_per_radian:
    dq 57.306590257879655
vehicles:
    times 14 dd 0

chase_start:
    call 0x4D0ED0
    xor ebx, ebx
.create:
    imul esi, ebx, vehicle_row_size
    add esi, vehicle_rows
    push 4
    push dword [esi + vehicle_row.model]
    call 0x40E310
    push 0
    call 0x40B5F0
    add esp, 12
    call 0x5BAB20
    mov edi, eax
    mov [vehicles + 4 * ebx], edi
    mov dword [edi], 0x69AD90
    push 2
    push dword [esi + vehicle_row.model]
    mov ecx, edi
    call 0x59E620
    mov eax, [esi + vehicle_row.x]
    mov [edi + 0x34], eax
    mov eax, [esi + vehicle_row.y]
    mov [edi + 0x38], eax
    mov eax, [esi + vehicle_row.z]
    mov [edi + 0x3C], eax
    mov al, [edi + 0x50]
    and al, 7
    or al, 8
    mov [edi + 0x50], al
    fild dword [esi + vehicle_row.heading]
    fdiv qword [degrees_per_radian]
    push eax
    fstp dword [esp]
    lea ecx, [edi + 4]
    call 0x4DF3B0
    mov ax, [esi + vehicle_row.colour1]
    mov [edi + 0x1A0], ax
    push edi
    call 0x4DB3F0
    add esp, 4
    inc ebx
    cmp ebx, 14
    jb .create
    call 0x4D0E50
    END_800

%macro REMOVE_VEHICLE 1
    push %1
    call 0x4DB310
    add esp, 4
    mov ecx, %1
    push 1
    mov eax, [ecx]
    call [eax + 8]
%endmacro

chase_vehicle_removal:
    READ_PARAMETERS ebx, 1
    mov eax, [PARAMETERS]
    lea esi, [vehicles + 4 * eax]
    REMOVE_VEHICLE dword [esi]
    mov dword [esi], 0
    xor al, al
    SCRIPT_CASE_EXIT 1000

chase_stop:
    xor ebx, ebx
.remove:
    mov esi, [vehicles + 4 * ebx]
    test esi, esi
    jz .next
    REMOVE_VEHICLE esi
    mov dword [vehicles + 4 * ebx], 0
.next:
    inc ebx
    cmp ebx, 14
    jb .remove
    END_800

text_call:
    mov esi, [esp + 0x18]
    mov eax, [esi + SCRIPT_POSITION]
    add eax, 0x821280
    push eax
    mov ecx, 0x94B220
    call 0x584F30
    mov edi, eax
    add dword [esi + SCRIPT_POSITION], 8
    READ_PARAMETERS esi, 8
    mov ebx, PARAMETERS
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
    call 0x429B60
    END_800 40

skip_counter:
    db 0
skip_counter_set:
    mov esi, [esp + 0x18]
    READ_PARAMETERS esi, 1
    cmp dword [PARAMETERS], 0
    setne al
    shl al, 2
    mov [skip_counter], al
    END_800

host_value_test:
    READ_PARAMETERS ebp, 1
    mov eax, [PARAMETERS]
    xor edx, edx
    cmp eax, [0xA0D9AC]
    sete dl
    push edx
    mov ecx, ebp
    call 0x463F00
    xor al, al
    SCRIPT_CASE_EXIT 900

character_into_vehicle:
    READ_PARAMETERS ebx, 3
    LOOKUP 0x97F2AC, 0x451CB0, dword [PARAMETERS]
    mov esi, eax
    LOOKUP 0xA0FDE4, 0x451C70, dword [PARAMETERS + 4]
    mov edi, eax
    push esi
    mov ecx, edi
    call 0x5B8E60
    mov [esi + 0x3A8], edi
    lea eax, [esi + 0x3A8]
    push eax
    mov ecx, edi
    call 0x4C6AC0
    mov byte [esi + 0x3AC], 1
    cmp dword [esi + 0x244], 11
    jne .marked
    mov ecx, esi
    call 0x4F7920
.marked:
    and byte [esi + 0x51], 0xFE
    push 0
    push edi
    mov ecx, esi
    call 0x512520
    xor al, al
    SCRIPT_CASE_EXIT 1000

vehicle_occupant_query:
    READ_PARAMETERS ebx, 2
    LOOKUP 0xA0FDE4, 0x451C70, dword [PARAMETERS]
    movzx ecx, byte [PARAMETERS + 4]
    push dword [eax + 0x1AC + 4 * ecx]
    mov ecx, [0x97F2AC]
    call 0x451CF0
    mov [PARAMETERS], eax
    push 1
    lea eax, [ebx + SCRIPT_POSITION]
    push eax
    mov ecx, ebx
    call 0x450E50
    xor al, al
    SCRIPT_CASE_EXIT 1000
