// Opcode 034C: completion flag 3 (blocks/Opcode034C.asm).
#include "opbridge/opcode_module.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x034C, 27)
OPBRIDGE_PLAIN_HOOK(034C, 0x68A1B0)

}  // namespace opbridge
