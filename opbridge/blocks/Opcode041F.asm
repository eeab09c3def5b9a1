%define TARGET 0xA10AE6
%include "HostByteOpcode.inc"
