// Opcode 0299: host record activated (blocks/Opcode0299.asm).
#include "opbridge/opcode_module.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x0299, 9)
OPBRIDGE_PLAIN_HOOK(0299, 0x689A9C)

}  // namespace opbridge
