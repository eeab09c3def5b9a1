%define FLAG IslandFlag3
%include "IslandOpcode.inc"
