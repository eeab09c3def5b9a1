// Opcode 044F: vehicle's bit 5 of byte 0x501 (blocks/Opcode044F.asm).
#include "opbridge/opcode_module.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x044F, 36)
OPBRIDGE_PLAIN_HOOK(044F, 0x6D7388)

}  // namespace opbridge
