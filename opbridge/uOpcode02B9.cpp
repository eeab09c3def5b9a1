// Opcode 02B9 (record index): deactivates a host record. A table-extending hook (blocks/Opcode02B9.asm).
#include "opbridge/host_patches.hpp"
#include "opbridge/opcode_module.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x02B9, 12)

class TOpcode02B9Hook final : public TTableExtendingHook {
public:
    TOpcode02B9Hook() : TTableExtendingHook(kTable657) {}

protected:
    bool BuildCode() override { return BuildExtended(0x02B9, blocks::Opcode02B9); }
};

TOpcodeHook* NewOpcode02B9Hook() { return new TOpcode02B9Hook; }

}  // namespace opbridge
