%define RANGE 1000
%define LOOKUP_ENTITY LOOKUP_CHARACTER(0)
%define WHEN_SET CALL_HOST
%define WHEN_CLEAR 0
%include "ZoneByteOpcode.inc"
