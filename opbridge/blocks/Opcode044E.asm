%define RANGE 1100
%define LOOKUP_ENTITY LOOKUP_VEHICLE(0)
%define WHEN_SET 0xFF
%define WHEN_CLEAR CALL_HOST
%include "ZoneByteOpcode.inc"
