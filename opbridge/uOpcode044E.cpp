// Opcode 044E: vehicle's byte 0x11D (blocks/Opcode044E.asm).
#include "opbridge/opcode_module.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x044E, 35)
OPBRIDGE_PLAIN_HOOK(044E, 0x6D7384)

}  // namespace opbridge
