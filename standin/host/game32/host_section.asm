; The stand-in host image as the i686 stand-in game carries it: its first
; section, from 0x401000 to 0xA11000, is the image of one release (VARIANT,
; IMAGE_FILE the image's file name, found on the include path) byte for
; byte, except that the host's start-up code, which runs once the entry's
; prologue is done, jumps into the program's own code.
;
; layout.inc (the release's, made by the native build) gives T(address): the
; base-layout address where this release has it.
bits 32

%include "layout.inc"

%define IMAGE_START 0x401000
%define IMAGE_END 0xA11000
%define HOST_ENTRY T(0x667BF0)
%define HOST_START_UP_CODE T(0x667BF6)
%define START_UP_JUMP_LENGTH 5

extern _standin_game_started

section .qshost code
global _host_entry

image_start:
    incbin IMAGE_FILE, 0, HOST_ENTRY - IMAGE_START

; The program's entry point is the host's: the loader starts it here, and a
; bridge that diverts the entry finds the host's own bytes.
_host_entry:
    incbin IMAGE_FILE, HOST_ENTRY - IMAGE_START, HOST_START_UP_CODE - HOST_ENTRY

start_up_code:
    jmp strict near _standin_game_started
    times -(($ - start_up_code) != START_UP_JUMP_LENGTH) db 0

    incbin IMAGE_FILE, HOST_START_UP_CODE + START_UP_JUMP_LENGTH - IMAGE_START

    ; The section is the whole image, no byte more or less.
    times -(($ - image_start) != IMAGE_END - IMAGE_START) db 0
