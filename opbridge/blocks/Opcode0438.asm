%define RANGE 1000
%define LOOKUP_ENTITY LOOKUP_CHARACTER(0)
%define WHEN_SET 0xFF
%define WHEN_CLEAR CALL_HOST
%include "ZoneByteOpcode.inc"
