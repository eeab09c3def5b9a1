// streetflow's hooks and routines run as the host reaches them: host objects
// that take every hook down a path of its own (a vehicle with a driver of
// class 7, a passenger and handling data, and a lane), the run from each
// hook site to one of its return points, and the run of a routine called
// by the host's code.
#pragma once

#include <cstdint>

#include "emu/process.hpp"

namespace streetflow::test {

// Where the host goes on after the hooks (base layout): every return point
// of the hook sites of groups 1 to 7; the routines return to kRoutineReturn.
inline constexpr std::uint32_t kHookReturnPoints[] = {
    0x48C5E6, 0x4A4B1B, 0x426EB4, 0x53BEC1, 0x5B2F23, 0x5B2F05, 0x5B2EF6, 0x5B2ED3, 0x41BFDC, 0x50EF78, 0x5B889C, 0x428DAF,
    0x428E8C, 0x428E93, 0x428E98, 0x428EC8, 0x5B95B1, 0x5B9670, 0x53C219, 0x53C467, 0x53C484, 0x455E4D, 0x455FD6,
};
inline constexpr std::uint32_t kRoutineReturn = 0x5B9670;

struct HookObjects {
    std::uint32_t vehicle, driver, passenger, handling, lane;

    static HookObjects allocate(emu::Process& p) {
        return {p.heap_alloc(0x800), p.heap_alloc(0x800), p.heap_alloc(0x800), p.heap_alloc(0x100), p.heap_alloc(0x10)};
    }
    // Their fields as the hooks expect them before each run.
    void reset(emu::Process& p) const {
        p.write_u32(vehicle + 0x1A8, driver);
        p.write_u32(vehicle + 0x120, handling);
        p.write_u8(vehicle + 0x156, 1);
        p.write_u8(vehicle + 0x1D0, 1);
        p.write_u32(vehicle + 0x1AC, passenger);
        p.write_u32(driver + 0x3D4, 7);
        p.write_u8(driver + 0x56B, 0xFF);
        p.write_u8(driver + 0x160, 1);
        p.write_u8(passenger + 0x160, 1);
    }

    // From the hook site (base layout) to one of the return points. The hook
    // at 0x5B8896 stores EAX as the vehicle's object; elsewhere EAX 1 takes
    // the dispatch at 0x428E76 to the class-byte hook.
    emu::Process::SiteRun hook_run(const emu::Process& p, std::uint32_t site) const {
        emu::Process::SiteRun run;
        run.start = p.translate(site);
        run.registers.eax = site == 0x5B8896 ? driver : 1;
        run.registers.ebx = vehicle;
        run.registers.ebp = vehicle;
        run.registers.edx = driver;
        run.registers.ecx = vehicle;
        run.registers.esi = lane;
        run.stack.assign(64, 0);
        run.stack[0x20 / 4] = 8;
        run.stack[0x24 / 4] = 100;
        for (std::uint32_t stop : kHookReturnPoints) run.stop_at.push_back(p.translate(stop));
        return run;
    }

    // A routine of the master record's table, called by the host with the vehicle.
    emu::Process::SiteRun routine_run(const emu::Process& p, std::uint32_t routine) const {
        emu::Process::SiteRun run;
        run.start = routine;
        run.stack = {p.translate(kRoutineReturn), vehicle};
        run.stop_at = {p.translate(kRoutineReturn)};
        return run;
    }
};

}  // namespace streetflow::test
