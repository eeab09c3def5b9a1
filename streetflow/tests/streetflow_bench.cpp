// Instructions that the shipped streetflow.asi executes in the emulated host:
// its whole DLL entry with the example configuration, and one call of each
// hook and routine. Prints figures; asserts nothing.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "streetflow/patch_tables.hpp"
#include "streetflow/tests/emulated_harness.hpp"

using namespace streetflow;
using namespace streetflow::test;

int main() {
    std::ifstream in(STREETFLOW_EXAMPLE_CONFIG, std::ios::binary);
    const std::string example{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Streetflow sf({.config = example});
    if (!sf.load().ok()) {
        std::fprintf(stderr, "streetflow.asi did not load: %s\n", sf.load().error.c_str());
        return 1;
    }
    emu::Process& p = sf.process();
    const auto by_module = p.instructions_by_module();
    std::printf("DLL entry with the example configuration: %llu instructions in all",
                static_cast<unsigned long long>(p.instructions()));
    for (const auto& [module, count] : by_module)
        std::printf(", %s %llu", module.c_str(), static_cast<unsigned long long>(count));
    std::printf("\n");

    // Host objects for the hooks: a vehicle with a driver of class 7 and a
    // character pool whose first character stands by.
    const std::uint32_t vehicle = p.heap_alloc(0x800), driver = p.heap_alloc(0x800), pool = p.heap_alloc(0x10),
                        player = p.heap_alloc(0x800), lane = p.heap_alloc(0x10);
    const std::uint32_t handling = p.heap_alloc(0x100), passenger = p.heap_alloc(0x800);
    auto reset_objects = [&] {
        p.write_u32(vehicle + 0x1A8, driver);
        p.write_u32(vehicle + 0x120, handling);
        p.write_u8(vehicle + 0x156, 1);
        p.write_u8(vehicle + 0x1D0, 1);
        p.write_u32(vehicle + 0x1AC, passenger);
        p.write_u8(driver + 0x3D4, 7);
        p.write_u32(driver + 0x3D4, 7);
        p.write_u8(driver + 0x56B, 0xFF);
        p.write_u8(driver + 0x160, 1);
        p.write_u8(passenger + 0x160, 1);
    };
    p.write_u32(sf.at(0x97F2AC), pool);
    p.write_u32(pool, player);
    std::printf("%-12s %s\n", "hook site", "instructions per call (to its return point)");
    for (const HookSite& site : kHookSites) {
        emu::Process::SiteRun run;
        run.start = sf.at(site.address);
        // The hook at 0x5B8896 stores EAX as the vehicle's object; elsewhere
        // EAX 1 takes the dispatch at 0x428E76 to the class-byte hook.
        run.registers.eax = site.address == 0x5B8896 ? driver : 1;
        run.registers.ebx = vehicle;
        run.registers.ebp = vehicle;
        run.registers.edx = driver;
        run.registers.ecx = vehicle;
        run.registers.esi = lane;
        run.stack.assign(64, 0);
        run.stack[0x20 / 4] = 8;
        run.stack[0x24 / 4] = 100;
        for (std::uint32_t stop : {0x48C5E6, 0x4A4B1B, 0x426EB4, 0x53BEC1, 0x5B2F23, 0x5B2F05, 0x5B2EF6, 0x5B2ED3,
                                   0x41BFDC, 0x50EF78, 0x5B889C, 0x428DAF, 0x428E8C, 0x428E93, 0x428E98, 0x428EC8,
                                   0x5B95B1, 0x5B9670, 0x53C219, 0x53C467, 0x53C484, 0x455E4D, 0x455FD6})
            run.stop_at.push_back(sf.at(stop));
        reset_objects();
        const emu::RunResult r = p.run_site(run);
        std::printf("0x%06X     %llu%s\n", site.address, static_cast<unsigned long long>(r.instructions),
                    r.ok() ? "" : ("  (did not finish: " + r.describe() + ")").c_str());
    }
    for (std::uint32_t i = 0; i < kRoutines; ++i) {
        const std::uint32_t back = sf.at(0x5B9670);
        emu::Process::SiteRun run;
        run.start = sf.routine(i);
        run.stack = {back, vehicle};
        run.stop_at = {back};
        reset_objects();
        const emu::RunResult r = p.run_site(run);
        std::printf("routine %u    %llu%s\n", i, static_cast<unsigned long long>(r.instructions),
                    r.ok() ? "" : ("  (did not finish: " + r.describe() + ")").c_str());
    }
    return 0;
}
