// Opcode 021D: host flag 0xA10B32 (blocks/Opcode021D.asm).
#include "opbridge/opcode_module.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x021D, 4)
OPBRIDGE_PLAIN_HOOK(021D, 0x689BC0)

}  // namespace opbridge
