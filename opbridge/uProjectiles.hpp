// ProjectilesInBox, the routine that the hooks of 02EE and 02EF share: built
// by whichever of the two is created first, released when the second of
// them is destroyed.
#pragma once

#include <cstdint>

#include "opbridge/uOpcodeHook.hpp"

namespace opbridge {

// The shared block, built on first use; null when it cannot be built.
void* AcquireProjectilesInBox();
void ReleaseProjectilesInBox();

// A plain hook whose block calls the shared routine; holds it while it lives.
class TProjectilesInBoxHook : public TOpcodeHook {
public:
    ~TProjectilesInBoxHook() override {
        if (FShared != nullptr) ReleaseProjectilesInBox();
    }

protected:
    TProjectilesInBoxHook(std::uint16_t opcode, std::uint32_t slot, blocks::TemplateIndex block)
        : FBlockOpcode(opcode), FBlockSlot(slot), FBlock(block) {}

    bool BuildCode() override {
        FShared = AcquireProjectilesInBox();
        if (FShared == nullptr) return false;
        const PlacedBlock placed[] = {{blocks::ProjectilesInBox, FShared}};
        return BuildPlain(FBlockOpcode, FBlockSlot, FBlock, placed);
    }

private:
    std::uint16_t FBlockOpcode;
    std::uint32_t FBlockSlot;
    blocks::TemplateIndex FBlock;
    void* FShared = nullptr;
};

}  // namespace opbridge
