; Code places of the stand-in host: host instructions that the deliverables
; patch, hook or call, one section per place, named after the place.
;
; Assembled once per release layout. layout.inc (made by the build from the
; stand-in layout table) defines T(address): the base-layout address as the
; layout moves it. Open every place with PLACE name, base_address, so that it
; and every address it refers to (written T(...)) land where that release has them.
[map sections MAPFILE]
bits 32
org 0x401000

%include "layout.inc"

%macro PLACE 2
    section %1 start=T(%2)
%endmacro

%include "common.inc"
%include "script.inc"
%include "launcher.inc"
%include "opbridge.inc"
%include "soundgate.inc"
%include "streetflow.inc"
