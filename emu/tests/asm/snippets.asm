; Small routines for the emulator's own tests, assembled to run at a fixed
; address. The file starts with a table of entry addresses (one dword per
; entry, in the order of the test's Snippet enumeration).
bits 32
org 0x30000000

entries:
    dd sum_and_flag, spin, invalid, read_null, call_ecx, stack_delta_stdcall2, stack_delta_cdecl1
    dd stack_delta_thiscall1, write_word, fault_in_callee, call_float, multiply_pop
    dd restore_entry, restore_entry_data, return_42, return_42_end, read_word

; Site code: EAX = [ESP+4] + [ESP+8] + EBX, carry set, returns removing 8 bytes.
sum_and_flag:
    mov eax, [esp+4]
    add eax, [esp+8]
    add eax, ebx
    stc
    ret 8

; Never ends.
spin:
    jmp spin

invalid:
    ud2

read_null:
    mov eax, [0]
    ret

; Calls the routine at ECX with the argument EDX (cdecl: removes it itself).
call_ecx:
    push edx
    call ecx
    add esp, 4
    ret

; Call the routine at ECX with two stack arguments, no clean-up: EAX := the
; bytes the callee removed (ESP after the call minus ESP before it).
stack_delta_stdcall2:
    mov edi, esp
    push 2
    push 1
    call ecx
    mov eax, esp
    sub eax, edi
    add eax, 8
    mov esp, edi
    ret

stack_delta_cdecl1:
    mov edi, esp
    push 1
    call ecx
    mov eax, esp
    sub eax, edi
    add eax, 4
    mov esp, edi
    ret

; Thiscall with one argument: ECX is the object, EBX the routine.
stack_delta_thiscall1:
    mov edi, esp
    push 7
    call ebx
    mov eax, esp
    sub eax, edi
    add eax, 4
    mov esp, edi
    ret

; Stores EDX at [ECX].
write_word:
    mov [ecx], edx
    ret

; A call whose callee faults: the report must name the callee's place.
fault_in_callee:
    call read_null
    ret

; Calls the routine at ECX (no arguments) and stores the float it leaves on
; the FPU stack at [EDX]; EAX := the FPU stack depth change (0 when balanced).
call_float:
    push edx
    call ecx
    pop edx
    fstp dword [edx]
    fnstsw ax
    shr eax, 11
    and eax, 7
    ret

; ST(0) := ST(1) * ST(0), one register popped.
multiply_pop:
    fmulp st1, st0
    ret

; Entered by a jump written over the first 5 bytes of the host's entry: puts
; the 5 saved bytes back and jumps to the entry, registers and stack as they
; came. The test fills in the data: the entry's address, then its bytes.
restore_entry:
    pushfd
    pushad
    mov edi, [restore_entry_data]
    lea esi, [restore_entry_data + 4]
    mov ecx, 5
    cld
    rep movsb
    popad
    popfd
    jmp [restore_entry_data]

restore_entry_data:
    dd 0
    times 5 db 0

; EAX := 42, position-independent: copied onto pages of each protection.
return_42:
    mov eax, 42
    ret
return_42_end:

; EAX := the word at ECX.
read_word:
    mov eax, [ecx]
    ret
