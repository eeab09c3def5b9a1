// Opcode 0242: vehicle's 3-bit value and field 0x210 (blocks/Opcode0242.asm).
#include "opbridge/opcode_module.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x0242, 7)
OPBRIDGE_PLAIN_HOOK(0242, 0x689C54)

}  // namespace opbridge
