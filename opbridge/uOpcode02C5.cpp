// Opcode 02C5: race items touched (blocks/Opcode02C5.asm).
#include "opbridge/opcode_module.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x02C5, 14)
OPBRIDGE_PLAIN_HOOK(02C5, 0x689910)

}  // namespace opbridge
