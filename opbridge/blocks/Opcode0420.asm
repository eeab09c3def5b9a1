%define TARGET 0xA10AEA
%include "HostByteOpcode.inc"
