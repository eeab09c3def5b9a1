%define NUMBER 0x68E910
%define TYPE 11
%include "MarkerOpcode.inc"
