// Opcode 02F1: host routine 0x4418C0 with type 11 (blocks/Opcode02F1.asm).
#include "opbridge/opcode_module.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x02F1, 23)
OPBRIDGE_PLAIN_HOOK(02F1, 0x6899C0)

}  // namespace opbridge
