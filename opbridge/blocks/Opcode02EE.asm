%define DESTROY 0
%include "ProjectileOpcode.inc"
