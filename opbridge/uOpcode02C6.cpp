// Opcode 02C6: removes every collectable. Its hook owns ClearCollectables
// and UpdateCollectables and takes over the host's update routine while it
// is installed.
#include "opbridge/host_patches.hpp"
#include "opbridge/opcode_module.hpp"
#include "opbridge/uCollectables.hpp"

namespace opbridge {

// Links the opcode's own block so that it can call FClear, while FUpdate is reached through the
// jump that Install writes over the host's update routine. Both patches hold together or Install
// takes the first one back.
OPBRIDGE_REGISTER_OPCODE(0x02C6, 15)

class TOpcode02C6Hook final : public TOpcodeHook {
public:
    ~TOpcode02C6Hook() override {
        ReleaseBlock(FClear);
        ReleaseBlock(FUpdate);
    }

    bool Install() override {
        if (FCode == nullptr || FSlot == 0) return true;
        if (!TakeOverStub(kUpdateRoutine, FUpdate, FUpdateTaken)) return false;
        if (TOpcodeHook::Install()) return true;
        GiveBackStub(FUpdateTaken);
        return false;
    }

    void Uninstall() override {
        // The stub goes back before the base call, because that call clears FSlot. Tested
        // afterwards, FSlot would be 0 and the host would go on jumping into FUpdate.
        if (FSlot != 0) GiveBackStub(FUpdateTaken);
        TOpcodeHook::Uninstall();
    }

protected:
    bool BuildCode() override {
        PrepareCollectableHost();
        FClear = BuildBlock(blocks::ClearCollectables);
        FUpdate = BuildBlock(blocks::UpdateCollectables);
        if (FClear == nullptr || FUpdate == nullptr) return false;
        const PlacedBlock placed[] = {{blocks::ClearCollectables, FClear}};
        return BuildPlain(0x02C6, 0x689914, blocks::Opcode02C6, placed);
    }

private:
    void* FClear = nullptr;
    void* FUpdate = nullptr;
    TakenOverRoutine FUpdateTaken;
};

TOpcodeHook* NewOpcode02C6Hook() { return new TOpcode02C6Hook; }

}  // namespace opbridge
