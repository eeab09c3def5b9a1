// Opcode 02C3 (race number): lays out a race's collectables. Its hook owns
// ResetCollectables, StartRace and RenderCollectables (with the sine block
// the render uses) and takes over the host's reset and render routines while
// it is installed.
#include "opbridge/host_patches.hpp"
#include "opbridge/opcode_module.hpp"
#include "opbridge/own_data.hpp"
#include "opbridge/uCollectables.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x02C3, 13)

class TOpcode02C3Hook final : public TOpcodeHook {
public:
    ~TOpcode02C3Hook() override {
        if (g_sine_block == FSine) g_sine_block = nullptr;
        ReleaseBlock(FReset);
        ReleaseBlock(FStartRace);
        ReleaseBlock(FRender);
        ReleaseBlock(FSine);
    }

    bool Install() override {
        if (FCode == nullptr || FSlot == 0) return true;
        if (!TakeOverStub(kResetRoutine, FReset, FResetTaken)) return false;
        if (!TakeOverStub(kRenderRoutine, FRender, FRenderTaken) || !SwitchRender(true)) {
            GiveBack();
            return false;
        }
        if (TOpcodeHook::Install()) return true;
        GiveBack();
        return false;
    }

    void Uninstall() override {
        if (FSlot != 0) GiveBack();
        TOpcodeHook::Uninstall();
    }

protected:
    bool BuildCode() override {
        PrepareCollectableHost();
        FReset = BuildBlock(blocks::ResetCollectables);
        FStartRace = BuildBlock(blocks::StartRace);
        FRender = BuildBlock(blocks::RenderCollectables);
        FSine = BuildBlock(blocks::SineOfPhase);
        if (FReset == nullptr || FStartRace == nullptr || FRender == nullptr || FSine == nullptr) return false;
        g_sine_block = FSine;
        const PlacedBlock placed[] = {{blocks::StartRace, FStartRace}};
        return BuildPlain(0x02C3, 0x689908, blocks::Opcode02C3, placed);
    }

private:
    // The render mode byte: the collectables' mode while their render is
    // installed, the host's own value again afterwards.
    bool SwitchRender(bool on) {
        if (on) {
            FRenderSwitchSaved = *reinterpret_cast<const std::uint8_t*>(
                static_cast<std::uintptr_t>(TranslateAddress(kRenderSwitch)));
            if (!WriteHostU8(kRenderSwitch, kRenderSwitchOn, 1)) return false;
            FRenderSwitched = true;
            return true;
        }
        if (FRenderSwitched) WriteHostU8(kRenderSwitch, FRenderSwitchSaved, 1);
        FRenderSwitched = false;
        return true;
    }

    void GiveBack() {
        GiveBackStub(FResetTaken);
        GiveBackStub(FRenderTaken);
        SwitchRender(false);
    }

    void* FReset = nullptr;
    void* FStartRace = nullptr;
    void* FRender = nullptr;
    void* FSine = nullptr;
    TakenOverRoutine FResetTaken;
    TakenOverRoutine FRenderTaken;
    std::uint8_t FRenderSwitchSaved = kRenderSwitchOff;
    bool FRenderSwitched = false;
};

TOpcodeHook* NewOpcode02C3Hook() { return new TOpcode02C3Hook; }

}  // namespace opbridge
