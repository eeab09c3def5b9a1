// Opcode 034B: completion flag 2 (blocks/Opcode034B.asm).
#include "opbridge/opcode_module.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x034B, 26)
OPBRIDGE_PLAIN_HOOK(034B, 0x68A1AC)

}  // namespace opbridge
