; The stand-in game's own start: a TLS callback that the loader runs before
; the entry point (after every DLL's attach), and the code that the host's
; start-up code jumps to.
bits 32

extern _standin_game_attach@12
extern _write_report@4
extern __imp__ExitProcess@4
; One sound function that the game imports from mss32.dll, as the real game
; does: the loader maps whatever mss32.dll is in the game's folder.
extern __imp___AIL_startup@0

section .text code

; Reached by a jump from the host's start-up code, with the entry's frame on
; the stack. Makes the game's first sound call, writes the report (with that
; call's result) and ends the process with write_report's exit code.
global _standin_game_started
_standin_game_started:
    call [__imp___AIL_startup@0]
    push eax
    call _write_report@4
    push eax
    call [__imp__ExitProcess@4]
    int3

section .data data
tls_index:
    dd 0
tls_data_start:
    dd 0
tls_data_end:

section .rdata rdata
tls_callbacks:
    dd _standin_game_attach@12
    dd 0

; The TLS directory (IMAGE_TLS_DIRECTORY32): the linker names it in the data
; directory when it finds this symbol.
global __tls_used
__tls_used:
    dd tls_data_start          ; StartAddressOfRawData
    dd tls_data_end            ; EndAddressOfRawData
    dd tls_index               ; AddressOfIndex
    dd tls_callbacks           ; AddressOfCallBacks
    dd 0                       ; SizeOfZeroFill
    dd 0                       ; Characteristics
