// soundgate's reward and small hooks as the host reaches them: each site,
// where the host goes on, and a run from the site with the registers, stack
// and x87 value that take each hook down its longest path for a vehicle
// that earns a reward.
#pragma once

#include <cstdint>

#include "emu/process.hpp"

namespace soundgate::test {

struct HookSite {
    const char* name;
    std::uint32_t site, resume;  // base layout
};
inline constexpr HookSite kRewardHookSites[] = {
    {"damage entry 0x59B571", 0x59B571, 0x59B576},
    {"damage state test 0x59C0E5", 0x59C0E5, 0x59C10C},
    {"damage reward 0x59C104", 0x59C104, 0x59C10C},
    {"destruction 0x598C62", 0x598C62, 0x598C6A},
    {"destruction by player 0x5B9002", 0x5B9002, 0x5B900A},
    {"offset 0x431599", 0x431599, 0x43159E},
    {"threshold 0x430D0B", 0x430D0B, 0x430D13},
    {"text colour 0x49C096", 0x49C096, 0x49C0B8},
};

// A vehicle (0x1000 bytes of memory at `vehicle`) that earns a reward: the
// one of `player_vehicle` (what host 0x4BC1E0 answers), value 150000, driven
// by `player` (what host 0x4BC120 answers).
void prepare_reward_vehicle(emu::Process& p, std::uint32_t vehicle, std::uint32_t player_vehicle, std::uint32_t player);

// The run from the hook's site to where the host goes on, for that vehicle.
emu::Process::SiteRun reward_hook_run(const emu::Process& p, const HookSite& h, std::uint32_t vehicle);

}  // namespace soundgate::test
