// Opcode 0420: host byte 0xA10AEA (blocks/Opcode0420.asm).
#include "opbridge/opcode_module.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x0420, 33)
OPBRIDGE_PLAIN_HOOK(0420, 0x6D75E4)

}  // namespace opbridge
