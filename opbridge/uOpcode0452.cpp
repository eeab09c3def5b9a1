// Opcode 0452: bit 0 of a host record's field 0xF0 (blocks/Opcode0452.asm).
#include "opbridge/opcode_module.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x0452, 37)
OPBRIDGE_PLAIN_HOOK(0452, 0x6D7394)

}  // namespace opbridge
