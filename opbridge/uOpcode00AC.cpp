// Opcode 00AC: vehicle exists and is usable (blocks/Opcode00AC.asm).
#include "opbridge/opcode_module.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x00AC, 0)
OPBRIDGE_PLAIN_HOOK(00AC, 0x688E2C)

}  // namespace opbridge
