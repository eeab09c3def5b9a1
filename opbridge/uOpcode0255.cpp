// Opcode 0255 (x, y, z, heading): the restart position, and a restart of
// the player in focus. A plain hook whose block calls an auxiliary block
// (blocks/Opcode0255.asm, blocks/Opcode0255Aux.asm).
#include "opbridge/opcode_module.hpp"
#include "opbridge/own_data.hpp"

namespace opbridge {

const char RestartCriticalText[] = "RESTART_CRITICAL_MISSION - Player state is not PLAYING\n";

OPBRIDGE_REGISTER_OPCODE(0x0255, 8)

class TOpcode0255Hook final : public TOpcodeHook {
public:
    ~TOpcode0255Hook() override { ReleaseBlock(FAuxCode); }

protected:
    bool BuildCode() override {
        // The main block's call points into the auxiliary block: build it first.
        FAuxCode = BuildBlock(blocks::Opcode0255Aux);
        if (FAuxCode == nullptr) return false;
        const PlacedBlock aux[] = {{blocks::Opcode0255Aux, FAuxCode}};
        return BuildPlain(0x0255, 0x689CA0, blocks::Opcode0255, aux);
    }

private:
    void* FAuxCode = nullptr;
};

TOpcodeHook* NewOpcode0255Hook() { return new TOpcode0255Hook; }

}  // namespace opbridge
