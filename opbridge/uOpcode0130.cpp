// Opcode 0130 (player index): true in player state 2. A table-extending hook (blocks/Opcode0130.asm).
#include "opbridge/host_patches.hpp"
#include "opbridge/opcode_module.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x0130, 3)

class TOpcode0130Hook final : public TTableExtendingHook {
public:
    TOpcode0130Hook() : TTableExtendingHook(kTable300) {}

protected:
    bool BuildCode() override { return BuildExtended(0x0130, blocks::Opcode0130); }
};

TOpcodeHook* NewOpcode0130Hook() { return new TOpcode0130Hook; }

}  // namespace opbridge
