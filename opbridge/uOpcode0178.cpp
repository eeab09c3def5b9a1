// Opcode 0178: player touches an object (blocks/Opcode0178.asm).
#include "opbridge/opcode_module.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x0178, 2)
OPBRIDGE_PLAIN_HOOK(0178, 0x6897A8)

}  // namespace opbridge
