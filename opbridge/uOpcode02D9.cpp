// Opcode 02D9: race item count reset (blocks/Opcode02D9.asm).
#include "opbridge/opcode_module.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x02D9, 19)
OPBRIDGE_PLAIN_HOOK(02D9, 0x689960)

}  // namespace opbridge
