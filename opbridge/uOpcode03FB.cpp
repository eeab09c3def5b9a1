// Opcode 03FB: vehicle's byte 0x11D (blocks/Opcode03FB.asm).
#include "opbridge/opcode_module.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x03FB, 30)
OPBRIDGE_PLAIN_HOOK(03FB, 0x6D7550)

}  // namespace opbridge
