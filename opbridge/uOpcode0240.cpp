// Opcode 0240: object's bit 5 of byte 0x52 (blocks/Opcode0240.asm).
#include "opbridge/opcode_module.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x0240, 6)
OPBRIDGE_PLAIN_HOOK(0240, 0x689C4C)

}  // namespace opbridge
