// Opcode 02C7 (five values, not used): lays out a scramble route drawn at
// random. Its hook owns StartScramble, which its block calls.
#include "opbridge/opcode_module.hpp"

namespace opbridge {

OPBRIDGE_REGISTER_OPCODE(0x02C7, 16)

class TOpcode02C7Hook final : public TOpcodeHook {
public:
    ~TOpcode02C7Hook() override { ReleaseBlock(FStartScramble); }

protected:
    bool BuildCode() override {
        FStartScramble = BuildBlock(blocks::StartScramble);
        if (FStartScramble == nullptr) return false;
        const PlacedBlock placed[] = {{blocks::StartScramble, FStartScramble}};
        return BuildPlain(0x02C7, 0x689918, blocks::Opcode02C7, placed);
    }

private:
    void* FStartScramble = nullptr;
};

TOpcodeHook* NewOpcode02C7Hook() { return new TOpcode02C7Hook; }

}  // namespace opbridge
