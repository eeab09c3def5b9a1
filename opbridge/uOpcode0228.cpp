// Opcode 0228: vehicle's 3-bit value equals (blocks/Opcode0228.asm).
#include "opbridge/opcode_module.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x0228, 5)
OPBRIDGE_PLAIN_HOOK(0228, 0x689BEC)

}  // namespace opbridge
