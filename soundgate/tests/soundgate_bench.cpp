// What the shipped mss32.dll costs in the emulated host: instructions of its
// DLL entry and of its start-up at the host's entry point (by module: soundgate
// itself, the stand-in libraries, the host; stub calls counted apart, as the
// stubs run no emulated instructions), the AdjustOffset calls of the patch
// set, and the instructions that soundgate adds to one forwarded call.
// Prints figures; asserts nothing.
#include <cstdio>
#include <map>
#include <string>

#include "soundgate/tests/soundgate_process.hpp"

using namespace soundgate::test;

namespace {

unsigned long long total(const std::map<std::string, std::uint64_t>& counts) {
    unsigned long long sum = 0;
    for (const auto& [name, count] : counts) sum += count;
    return sum;
}

void print_counts(const char* what, const emu::Process& p) {
    const auto by_module = p.instructions_by_module();
    std::printf("%-28s %8llu instructions:", what, total(by_module));
    for (const auto& [module, count] : by_module)
        std::printf(" %s %llu,", module.c_str(), static_cast<unsigned long long>(count));
    const auto stubs = p.stub_calls();
    std::printf(" and %llu stub calls (", total(stubs));
    const char* separator = "";
    for (const auto& [name, count] : stubs) {
        std::printf("%s%s %llu", separator, name.c_str(), static_cast<unsigned long long>(count));
        separator = ", ";
    }
    std::printf(")\n");
}

}  // namespace

int main() {
    for (standin::Variant variant : {standin::Variant::US10, standin::Variant::GER11}) {
        std::printf("release %s\n", std::string(standin::variant_name(variant)).c_str());
        Soundgate sg({.variant = variant});
        if (!sg.load().ok()) {
            std::fprintf(stderr, "mss32.dll did not load: %s\n", sg.load().error.c_str());
            return 1;
        }
        emu::Process& p = sg.process();
        print_counts("  DLL entry", p);
        p.clear_records();
        const emu::RunResult started = sg.start();
        if (started.status != emu::RunStatus::Stopped) {
            std::fprintf(stderr, "the host did not start: %s\n", started.describe().c_str());
            return 1;
        }
        print_counts("  start-up routine", p);
        std::printf("  host bytes written by the start-up: %zu writes\n", p.host_writes().size());
    }

    {
        // The release service loaded first, so that its AdjustOffset can be
        // watched; soundgate's own load of it then takes that module.
        Soundgate sg({.variant = standin::Variant::GER11});
        emu::Process& p = sg.process();
        const auto service = p.load_library("vcversion");
        if (!sg.load().ok() || !service.ok()) return 1;
        const std::uint32_t adjust_offset = p.export_address(service.handle, "AdjustOffset");
        p.count_executions(adjust_offset);
        sg.start();
        std::printf("AdjustOffset calls in the start-up: %llu\n",
                    static_cast<unsigned long long>(p.executions(adjust_offset)));

        const std::uint32_t forwarder = sg.export_address("_AIL_set_preference@8");
        const std::uint32_t real = p.export_address(sg.sound_library()->base, "_AIL_set_preference@8");
        p.clear_records();
        const emu::RunResult through = p.call(forwarder, {1, 2});
        const auto by_module = p.instructions_by_module();
        p.clear_records();
        const emu::RunResult direct = p.call(real, {1, 2});
        std::printf("one forwarded call (_AIL_set_preference@8): %llu instructions, %llu of them in mss32.dll; "
                    "the real function alone: %llu\n",
                    static_cast<unsigned long long>(through.instructions),
                    static_cast<unsigned long long>(by_module.count("mss32.dll") ? by_module.at("mss32.dll") : 0),
                    static_cast<unsigned long long>(direct.instructions));
    }
    return 0;
}
