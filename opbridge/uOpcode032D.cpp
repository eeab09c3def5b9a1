// Opcode 032D (vehicle A, vehicle B): A takes B as its target. A plain hook
// whose block calls an auxiliary block (blocks/Opcode032D.asm,
// blocks/Opcode032DAux.asm).
#include "opbridge/opcode_module.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x032D, 24)

class TOpcode032DHook final : public TOpcodeHook {
public:
    ~TOpcode032DHook() override { ReleaseBlock(FAuxCode); }

protected:
    bool BuildCode() override {
        // The main block's call points into the auxiliary block: build it first.
        FAuxCode = BuildBlock(blocks::Opcode032DAux);
        if (FAuxCode == nullptr) return false;
        const PlacedBlock aux[] = {{blocks::Opcode032DAux, FAuxCode}};
        return BuildPlain(0x032D, 0x68A134, blocks::Opcode032D, aux);
    }

private:
    void* FAuxCode = nullptr;
};

TOpcodeHook* NewOpcode032DHook() { return new TOpcode032DHook; }

}  // namespace opbridge
