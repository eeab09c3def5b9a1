// Opcode 041F: host byte 0xA10AE6 (blocks/Opcode041F.asm).
#include "opbridge/opcode_module.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x041F, 32)
OPBRIDGE_PLAIN_HOOK(041F, 0x6D75E0)

}  // namespace opbridge
