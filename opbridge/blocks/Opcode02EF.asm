%define DESTROY 1
%include "ProjectileOpcode.inc"
