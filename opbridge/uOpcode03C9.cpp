// Opcode 03C9: vehicle's bit 1 of byte 0x1FB (blocks/Opcode03C9.asm).
#include "opbridge/opcode_module.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x03C9, 29)
OPBRIDGE_PLAIN_HOOK(03C9, 0x68A06C)

}  // namespace opbridge
