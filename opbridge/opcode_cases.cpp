// The case table: opcode number -> hook class.
#include "opbridge/uOpcodeHook.hpp"

namespace opbridge {

// Entries are bare hex digits, since they are pasted both into names and after 0x; a repeated one
// would give a duplicate case label.
#define OPBRIDGE_OPCODES(X)                                                                                    \
    X(00AC) X(015E) X(0178) X(0130) X(021D) X(0228) X(0240) X(0242) X(0255) X(0299) X(029C) X(02A0) X(02B9) \
    X(02C3) X(02C5) X(02C6) X(02C7) X(02C8) X(02C9) X(02D9) X(02EE) X(02EF) X(02F0) X(02F1) X(032D) X(034A) \
    X(034B) X(034C) X(03A5) X(03C9) X(03FB) X(03FC) X(041F) X(0420) X(0438) X(044E) X(044F) X(0452)

#define OPBRIDGE_DECLARE_FACTORY(NNNN) TOpcodeHook* NewOpcode##NNNN##Hook();
OPBRIDGE_OPCODES(OPBRIDGE_DECLARE_FACTORY)

TOpcodeHook* NewOpcodeHook(std::uint16_t opcode) {
    switch (opcode) {
// X(00AC) becomes case 0x00AC, returning NewOpcode00ACHook().
#define OPBRIDGE_CASE(NNNN) \
    case 0x##NNNN:          \
        return NewOpcode##NNNN##Hook();
        OPBRIDGE_OPCODES(OPBRIDGE_CASE)
        default:
            // On null, InstallOpcode reports the opcode and InstallHooks removes the hooks
            // installed before it.
            return nullptr;
    }
}

}  // namespace opbridge
