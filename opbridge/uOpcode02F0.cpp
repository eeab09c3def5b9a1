// Opcode 02F0: host routine 0x4418C0 with type 9 (blocks/Opcode02F0.asm).
#include "opbridge/opcode_module.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x02F0, 22)
OPBRIDGE_PLAIN_HOOK(02F0, 0x6899BC)

}  // namespace opbridge
