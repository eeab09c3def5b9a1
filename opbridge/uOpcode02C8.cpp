// Opcode 02C8: items carried by the player's vehicle (blocks/Opcode02C8.asm).
#include "opbridge/opcode_module.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x02C8, 17)
OPBRIDGE_PLAIN_HOOK(02C8, 0x68991C)

}  // namespace opbridge
