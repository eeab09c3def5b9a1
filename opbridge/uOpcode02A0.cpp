// Opcode 02A0: character's vehicle or state test (blocks/Opcode02A0.asm).
#include "opbridge/opcode_module.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x02A0, 11)
OPBRIDGE_PLAIN_HOOK(02A0, 0x689AB8)

}  // namespace opbridge
