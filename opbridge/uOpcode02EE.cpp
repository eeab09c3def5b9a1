// Opcode 02EE (x1, y1, z1, x2, y2, z2) true when a counted projectile lies in the box
// (blocks/Opcode02EE.asm, which calls the shared ProjectilesInBox).
#include "opbridge/opcode_module.hpp"
#include "opbridge/uProjectiles.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x02EE, 20)

class TOpcode02EEHook final : public TProjectilesInBoxHook {
public:
    TOpcode02EEHook() : TProjectilesInBoxHook(0x02EE, 0x6899B4, blocks::Opcode02EE) {}
};

TOpcodeHook* NewOpcode02EEHook() { return new TOpcode02EEHook; }

}  // namespace opbridge
