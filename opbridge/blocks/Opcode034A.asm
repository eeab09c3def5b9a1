%define FLAG IslandFlag1
%define SOUND 25
%include "IslandOpcode.inc"
