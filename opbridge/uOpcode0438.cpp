// Opcode 0438: character's byte 0x11D (blocks/Opcode0438.asm).
#include "opbridge/opcode_module.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x0438, 34)
OPBRIDGE_PLAIN_HOOK(0438, 0x6D7644)

}  // namespace opbridge
