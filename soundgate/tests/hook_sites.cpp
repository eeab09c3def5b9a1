/*
 * Builds the two halves of a hook's input: the vehicle's fields in the process's memory, and the
 * registers, stack and x87 value of the run. Both functions must get the same vehicle address, as
 * the run carries it in EBX and EBP.
 */
#include "soundgate/tests/hook_sites.hpp"

#include <bit>

namespace soundgate::test {

void prepare_reward_vehicle(emu::Process& p, std::uint32_t vehicle, std::uint32_t player_vehicle, std::uint32_t player) {
    p.write_u32(vehicle + 0x108, player_vehicle);
    // The record with the value lies in the vehicle's own 0x1000 bytes, at 0x800, so no second
    // block is needed.
    p.write_u32(vehicle + 0x120, vehicle + 0x800);
    p.write_u32(vehicle + 0x800 + 0xD4, 150000);
    p.write_u32(vehicle + 0x224, player);
}

emu::Process::SiteRun reward_hook_run(const emu::Process& p, const HookSite& h, std::uint32_t vehicle) {
    emu::Process::SiteRun run;
    run.start = p.translate(h.site);
    run.stop_at = {p.translate(h.resume)};
    run.registers.ebx = run.registers.ebp = vehicle;
    run.registers.eflags = 0x202 | 0x040;  // the short branch at 0x59C0B0 would be taken
    run.stack = std::vector<std::uint32_t>(0x44, 0);
    // Offsets are in bytes from ESP and the elements are words: 0x0C is element 3.
    run.stack[0x0C / 4] = run.stack[0x10 / 4] = std::bit_cast<std::uint32_t>(2.5f);
    run.stack[0x4C / 4] = run.stack[0x50 / 4] = std::bit_cast<std::uint32_t>(20.0f);
    run.stack[0x18 / 4] = run.stack[0x1C / 4] = 1;
    run.fpu = {1.0};
    return run;
}

}  // namespace soundgate::test
