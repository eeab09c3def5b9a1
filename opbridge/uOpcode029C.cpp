// Opcode 029C: vehicle's kind value is 1 (blocks/Opcode029C.asm).
#include "opbridge/opcode_module.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x029C, 10)
OPBRIDGE_PLAIN_HOOK(029C, 0x689AA8)

}  // namespace opbridge
