// Opcode 034A: completion flag 1 (blocks/Opcode034A.asm).
#include "opbridge/opcode_module.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x034A, 25)
OPBRIDGE_PLAIN_HOOK(034A, 0x68A1A8)

}  // namespace opbridge
