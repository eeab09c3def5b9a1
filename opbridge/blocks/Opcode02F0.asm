%define NUMBER 0x68E8B0
%define TYPE 9
%include "MarkerOpcode.inc"
