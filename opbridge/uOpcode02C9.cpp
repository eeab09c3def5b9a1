// Opcode 02C9: the player's vehicle drops what it carries. Its hook owns
// ResetCarried, which its block calls.
#include "opbridge/opcode_module.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x02C9, 18)

class TOpcode02C9Hook final : public TOpcodeHook {
public:
    ~TOpcode02C9Hook() override { ReleaseBlock(FResetCarried); }

protected:
    bool BuildCode() override {
        FResetCarried = BuildBlock(blocks::ResetCarried);
        if (FResetCarried == nullptr) return false;
        const PlacedBlock placed[] = {{blocks::ResetCarried, FResetCarried}};
        return BuildPlain(0x02C9, 0x689920, blocks::Opcode02C9, placed);
    }

private:
    void* FResetCarried = nullptr;
};

TOpcodeHook* NewOpcode02C9Hook() { return new TOpcode02C9Hook; }

}  // namespace opbridge
