// Opcode 03FC: character's byte 0x11D (blocks/Opcode03FC.asm).
#include "opbridge/opcode_module.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x03FC, 31)
OPBRIDGE_PLAIN_HOOK(03FC, 0x6D7554)

}  // namespace opbridge
