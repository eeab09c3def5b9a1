%define FLAG IslandFlag2
%define SOUND 26
%include "IslandOpcode.inc"
