// Opcode 03A5: host routine 0x4340F0 (blocks/Opcode03A5.asm).
#include "opbridge/opcode_module.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x03A5, 28)
OPBRIDGE_PLAIN_HOOK(03A5, 0x689FDC)

}  // namespace opbridge
