// Opcode 015E: vehicle's value 0x5C5 is 0 (blocks/Opcode015E.asm).
#include "opbridge/opcode_module.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x015E, 1)
OPBRIDGE_PLAIN_HOOK(015E, 0x689740)

}  // namespace opbridge
