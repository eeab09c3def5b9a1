// Opcode 02EF (x1, y1, z1, x2, y2, z2) as 02EE, and the projectiles in the box are destroyed
// (blocks/Opcode02EF.asm, which calls the shared ProjectilesInBox).
#include "opbridge/opcode_module.hpp"
#include "opbridge/uProjectiles.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x02EF, 21)

class TOpcode02EFHook final : public TProjectilesInBoxHook {
public:
    TOpcode02EFHook() : TProjectilesInBoxHook(0x02EF, 0x6899B8, blocks::Opcode02EF) {}
};

TOpcodeHook* NewOpcode02EFHook() { return new TOpcode02EFHook; }

}  // namespace opbridge
