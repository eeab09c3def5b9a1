// Instructions that the shipped streetflow.asi executes in the emulated host:
// its whole DLL entry with the example configuration, and one call of each
// hook and routine. Prints figures; asserts nothing.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "streetflow/patch_tables.hpp"
#include "streetflow/tests/emulated_harness.hpp"
#include "streetflow/tests/hook_runs.hpp"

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
    const HookObjects objects = HookObjects::allocate(p);
    const std::uint32_t pool = p.heap_alloc(0x10), player = p.heap_alloc(0x800);
    p.write_u32(sf.at(0x97F2AC), pool);
    p.write_u32(pool, player);
    std::printf("%-12s %s\n", "hook site", "instructions per call (to its return point)");
    for (const HookSite& site : kHookSites) {
        objects.reset(p);
        const emu::RunResult r = p.run_site(objects.hook_run(p, site.address));
        std::printf("0x%06X     %llu%s\n", site.address, static_cast<unsigned long long>(r.instructions),
                    r.ok() ? "" : ("  (did not finish: " + r.describe() + ")").c_str());
    }
    for (std::uint32_t i = 0; i < kRoutines; ++i) {
        objects.reset(p);
        const emu::RunResult r = p.run_site(objects.routine_run(p, sf.routine(i)));
        std::printf("routine %u    %llu%s\n", i, static_cast<unsigned long long>(r.instructions),
                    r.ok() ? "" : ("  (did not finish: " + r.describe() + ")").c_str());
    }
    return 0;
}
