; The six behaviour routines that hook group 5 chooses from. Each takes one
; host vehicle V (pushed by the caller, who removes it) and keeps every
; register and the flags. Inside: ESI = V, EDI = D, the object V refers to.
%include "macros.inc"

%define V_MODE          0x50
%define V_STATE         0x155
%define V_TRIGGER       0x156
%define V_FLAG_157      0x157
%define V_BYTE_160      0x160
%define V_HANDLING      0x120
%define V_PASSENGERS    0x1AC
%define V_PASSENGER_COUNT 0x1D0
; Passenger slots from +0x1AC, after the driver at +0x1A8: a driver and eight
; passengers. A count from host data above eight stops at the eighth slot,
; so that no word past the slots is ever taken for a passenger.
%define MAX_PASSENGERS    8
%define P_FLAGS_150     0x150
%define P_BYTE_160      0x160
%define P_KIND_164      0x164
%define P_TIME          0x550

%macro ROUTINE_ENTER 0
    pushfd
    pushad
    mov esi, [esp + 36 + 4]
    mov edi, [esi + VEHICLE_DRIVER]
%endmacro

%macro ROUTINE_LEAVE 0
    popad
    popfd
    ret
%endmacro

; Byte V+0x50 = (old AND 7) OR %1.
%macro SET_MODE 1
    mov al, [esi + V_MODE]
    and al, 7
    or al, %1
    mov [esi + V_MODE], al
%endmacro

; Sets bit 7 of the byte at +0x150 of the object in %1.
%macro MARK 1
    or byte [%1 + P_FLAGS_150], 0x80
%endmacro

; Host 0x521F10 (0x10, V) as a method of the object in %1.
%macro ORDER_LEAVE 1
    push esi
    push 0x10
    mov ecx, %1
    call HOST(0x521F10)
%endmacro

; Host 0x5226B0 (0x78) as a method of the object in %1.
%macro ORDER_WAIT 1
    push 0x78
    mov ecx, %1
    call HOST(0x5226B0)
%endmacro

; The passenger pass: for slots 0 to (byte V+0x1D0) - 1 (at most 7), each passenger P
; that is there, whose +0x164 is not 16 and whose byte +0x160 is not 2 is
; the k-th visited (k from 1): marked, and given the time clock + 200 k.
; With %1 = 1 the two host orders are given around the time.
%macro PASSENGER_PASS 1
    xor ebx, ebx                    ; slot
    xor ebp, ebp                    ; k
%%slot:
    movzx eax, byte [esi + V_PASSENGER_COUNT]
    mov ecx, MAX_PASSENGERS
    cmp eax, ecx
    cmova eax, ecx
    cmp ebx, eax
    jge %%done
    mov edi, [esi + V_PASSENGERS + ebx * 4]
    inc ebx
    test edi, edi
    jz %%slot
    cmp dword [edi + P_KIND_164], 16
    je %%slot
    cmp byte [edi + P_BYTE_160], 2
    je %%slot
    inc ebp
    MARK edi
%if %1
    ORDER_LEAVE edi
%endif
    imul eax, ebp, 200
    add eax, [HOST(0x974B2C)]
    mov [edi + P_TIME], eax
%if %1
    ORDER_WAIT edi
%endif
    jmp %%slot
%%done:
%endmacro

; ESI = V, EDI = D: jumps to %1 unless V's byte +0x156 is 1 and D is set.
%macro REQUIRE_TRIGGER_AND_OBJECT 1
    cmp byte [esi + V_TRIGGER], 1
    jne %1
    test edi, edi
    jz %1
%endmacro

TEMPLATE routine_0
    ret

TEMPLATE routine_1
    ROUTINE_ENTER
    REQUIRE_TRIGGER_AND_OBJECT .done
    cmp byte [edi + P_BYTE_160], 2
    je .done
    SET_MODE 0x18
    MARK edi
    mov byte [esi + V_TRIGGER], 0
    PASSENGER_PASS 0
.done:
    ROUTINE_LEAVE

TEMPLATE routine_2
    ROUTINE_ENTER
    REQUIRE_TRIGGER_AND_OBJECT .done
    cmp byte [edi + P_BYTE_160], 2
    je .done
    SET_MODE 0x20
    MARK edi
    ORDER_LEAVE edi
    ORDER_WAIT edi
    PASSENGER_PASS 1
.done:
    ROUTINE_LEAVE

; ECX = the class record numbered by D's 32-bit value at +0x3D4 (0 to 22).
%macro CLASS_OF_OBJECT 0
    mov ecx, [edi + OBJECT_CLASS]
    CLASS_RECORD ecx, edx
%endmacro

TEMPLATE routine_3
    ROUTINE_ENTER
    REQUIRE_TRIGGER_AND_OBJECT .done
    cmp dword [edi + P_KIND_164], 16
    je .done
    CLASS_OF_OBJECT
    ; byte V+0x160 = truncate(signed byte V+0x160 * C+0x0C)
    movsx eax, byte [esi + V_BYTE_160]
    push eax
    fild dword [esp]
    add esp, 4
    fmul dword [ecx + 0x0C]
    PUSH_TRUNCATED
    pop eax
    mov [esi + V_BYTE_160], al
    ; L = min((float [handling + 4] - C+0x10) * C+0x1C + 0.5, C+0x20)
    mov eax, [esi + V_HANDLING]
    fld dword [eax + 4]
    fsub dword [ecx + 0x10]
    fmul dword [ecx + 0x1C]
    fadd dword [.half]
    fld dword [ecx + 0x20]
    fcomi st0, st1                  ; C+0x20 below the sum: it is the smaller
    fcmovnb st0, st1
    fstp st1                        ; st0 = L
    ; r = (random AND 0x7FFF) * float 0x69C68C; state 2 if r > L, else 3
    LOAD_RANDOM 0x7FFF
    fmul dword [HOST(0x69C68C)]
    fcomip st0, st1
    fstp st0
    mov byte [esi + V_STATE], 3
    jbe .done
    mov byte [esi + V_STATE], 2
.done:
    ROUTINE_LEAVE
    align 4
.half: dd 0.5

TEMPLATE routine_4
    ROUTINE_ENTER
    REQUIRE_TRIGGER_AND_OBJECT .done
    CLASS_OF_OBJECT
    ; byte V+0x160 = truncate(C+0x14 * float 0x69283C * float [handling + 0x88])
    mov eax, [esi + V_HANDLING]
    fld dword [ecx + 0x14]
    fmul dword [HOST(0x69283C)]
    fmul dword [eax + 0x88]
    PUSH_TRUNCATED
    pop eax
    mov [esi + V_BYTE_160], al
    mov byte [esi + V_TRIGGER], 2
    SET_MODE 0x18
    mov byte [esi + V_FLAG_157], 0
    mov byte [esi + V_STATE], 2
.done:
    ROUTINE_LEAVE

TEMPLATE routine_5
    ROUTINE_ENTER
    test edi, edi
    jz .done
    cmp byte [edi + P_BYTE_160], 2
    je .done
    SET_MODE 0x18
    MARK edi
    ORDER_LEAVE edi
    ORDER_WAIT edi
    PASSENGER_PASS 1
.done:
    ROUTINE_LEAVE
