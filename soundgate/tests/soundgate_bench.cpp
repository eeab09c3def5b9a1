// What the shipped mss32.dll costs in the emulated host: instructions of its
// DLL entry and of its start-up at the host's entry point (by module: soundgate
// itself, the stand-in libraries, the host; stub calls counted apart, as the
// stubs run no emulated instructions), the AdjustOffset calls of the patch
// set, the instructions that soundgate adds to one forwarded call, the
// instructions of each hook against those of the host code it replaced, the
// chase playback's cost per frame with fourteen vehicles on paths, its start,
// and each command body beside a minimal case making the same host calls
// (minimal_cases.asm), with the goals for the chase's. Prints figures;
// asserts nothing.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "emu/standin_host.hpp"
#include "soundgate/tests/chase_world.hpp"
#include "soundgate/tests/hook_sites.hpp"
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

constexpr std::uint32_t kVehicle = 0x30000000, kPlayer = 0x31000000, kCharacter = 0x32000000;

// The stand-in routines and a vehicle that earns a reward.
bool prepare_for_hooks(emu::Process& p, emu::StandInHost& host) {
    host.set_result(0x4BC1E0, kPlayer);
    host.set_result(0x4BC120, kCharacter);
    if (p.virtual_alloc(kVehicle, 0x1000, 0x3000, emu::kPageReadWrite) != kVehicle) return false;
    prepare_reward_vehicle(p, kVehicle, kPlayer, kCharacter);
    return true;
}

// The instructions from the site to where the host goes on, or 0.
std::uint64_t hook_instructions(emu::Process& p, const HookSite& h) {
    const emu::RunResult r = p.run_site(reward_hook_run(p, h, kVehicle));
    if (r.status != emu::RunStatus::Stopped) {
        std::fprintf(stderr, "%s: %s\n", h.name, r.describe().c_str());
        return 0;
    }
    return r.instructions;
}

void print_hooks() {
    Soundgate sg({.variant = standin::Variant::GER11});
    if (!sg.load().ok() || sg.start().status != emu::RunStatus::Stopped) return;
    emu::Process plain({.variant = standin::Variant::GER11});
    emu::StandInHost patched_host(sg.process()), plain_host(plain);
    if (!prepare_for_hooks(sg.process(), patched_host) || !prepare_for_hooks(plain, plain_host)) return;
    std::printf("hooks (release GER11; stand-in host routines run no emulated instructions):\n");
    for (const HookSite& h : kRewardHookSites) {
        const auto with_hook = hook_instructions(sg.process(), h);
        const auto replaced = hook_instructions(plain, h);
        std::printf("  %-32s %4llu instructions with soundgate, %3llu in the host code it replaced\n", h.name,
                    static_cast<unsigned long long>(with_hook), static_cast<unsigned long long>(replaced));
    }
}

std::uint64_t site_instructions(emu::Process& p, std::uint32_t site) {
    emu::Process::SiteRun run;
    run.start = p.translate(site);
    run.stop_at = {p.translate(site + 5)};
    run.stack = std::vector<std::uint32_t>(4, 0);
    return p.run_site(run).instructions;
}

std::uint64_t command_instructions(emu::StandInHost& host, std::uint16_t command, const std::vector<emu::ScriptArg>& args) {
    const emu::CommandResult r = host.run_command(command, args);
    if (!r.ok()) std::fprintf(stderr, "command %u failed: %s\n", command, r.describe().c_str());
    return r.run.instructions;
}

constexpr unsigned long long kUpdateGoal = 10344 * 3 / 4;

int chase_and_commands() {
    TestFolder folder;
    std::vector<PathRecordFields> path(2400);
    for (int k = 0; k < 2400; ++k) {
        path[k].row0[0] = 127;
        path[k].row1[1] = 127;
        path[k].position[0] = static_cast<float>(k);
    }
    for (int s = 0; s < 14; ++s) folder.write_path(s, encode_path(path));
    Soundgate sg({.variant = standin::Variant::GER11, .working_folder = folder.path()});
    if (!sg.load().ok() || sg.start().status != emu::RunStatus::Stopped) return 1;
    emu::Process& p = sg.process();
    emu::StandInHost host(p);
    ChaseWorld world(p, host);
    world.set_time_step(1.0f);

    std::printf("chase (release GER11, 14 vehicles, 14 full path files)\n");
    std::printf("  chase start command (chase_begin and its two host calls): %llu instructions\n",
                static_cast<unsigned long long>(command_instructions(host, 852, {})));
    site_instructions(p, 0x4D75F3);  // started -> running
    constexpr int kFrames = 100;
    std::uint64_t update = 0, pass = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
        update += site_instructions(p, 0x4D75F3);
        pass += site_instructions(p, 0x4D75EE);
    }
    std::printf("  chase_update per frame: %llu instructions (mean of %d frames, with the host routine stand-ins; "
                "goal: at most %llu, 25%% under the 10344 of the playback that translated each host routine at its call)\n",
                static_cast<unsigned long long>(update / kFrames), kFrames, kUpdateGoal);
    std::printf("  chase_vehicle_pass per frame: %llu instructions\n", static_cast<unsigned long long>(pass / kFrames));
    return 0;
}

// The command bodies in the order of the minimal cases' offsets table: the
// table entry each body lies at, its command, and the arguments both runs get.
struct Body {
    const char* name;
    std::uint32_t table_entry;
    std::uint16_t command;
    std::vector<emu::ScriptArg> args;
    bool within_twice = false;  // the goal: at most twice its minimal case
};

std::vector<Body> bodies(std::uint32_t vehicle, std::uint32_t character) {
    using emu::ScriptArg;
    const auto vh = static_cast<std::int32_t>(vehicle), ch = static_cast<std::int32_t>(character);
    return {
        {"0x689740 (0x015E)", 0x689740, 0x015E, {ScriptArg::i32(vh)}},
        {"0x68A1D0 chase start", 0x68A1D0, 852, {}, true},
        {"0x6D758C chase removal (slot 3)", 0x6D758C, 1034, {ScriptArg::i32(3)}, true},
        {"0x68A1D4 chase stop (13 left)", 0x68A1D4, 853, {}, true},
        {"0x68A21C text call", 0x68A21C, 871,
         {ScriptArg::key("KEY"), ScriptArg::i32(1), ScriptArg::i32(2), ScriptArg::i32(3), ScriptArg::i32(4),
          ScriptArg::i32(5), ScriptArg::i32(6), ScriptArg::i32(7), ScriptArg::i32(1)}},
        {"0x68A22C skip counter", 0x68A22C, 875, {ScriptArg::i32(1)}},
        {"0x68A060 host value test", 0x68A060, 966, {ScriptArg::i32(0)}},
        {"0x6D7624 character into vehicle", 0x6D7624, 1072, {ScriptArg::i32(ch), ScriptArg::i32(vh), ScriptArg::i8(-1)}},
        {"0x6D762C occupant query", 0x6D762C, 1074, {ScriptArg::i32(vh), ScriptArg::i32(0), ScriptArg::global(0x200)}},
    };
}

// A vehicle with a character in its first passenger seat; the pair's handles.
std::pair<std::uint32_t, std::uint32_t> add_occupied_vehicle(emu::Process& p, emu::StandInHost& host) {
    const std::uint32_t vh = host.add_entity(emu::EntityKind::Vehicle);
    const std::uint32_t ch = host.add_entity(emu::EntityKind::Character);
    p.write_u32(host.entity(emu::EntityKind::Vehicle, vh) + 0x1AC, host.entity(emu::EntityKind::Character, ch));
    return {vh, ch};
}

// Puts the minimal cases at their fixed place and each into its body's
// table entry, in a host that soundgate has not patched.
bool install_minimal_cases(emu::Process& p, const std::vector<Body>& list) {
    constexpr std::uint32_t kPlace = 0x38000000;  // the image's org
    std::ifstream file(MINIMAL_CASES_FILE, std::ios::binary);
    const std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (image.size() < 4 * list.size() ||
        p.virtual_alloc(kPlace, static_cast<std::uint32_t>(image.size()), 0x3000, emu::kPageExecuteReadWrite) != kPlace)
        return false;
    p.write(kPlace, image);
    for (std::size_t i = 0; i < list.size(); ++i) p.write_u32(list[i].table_entry, kPlace + p.read_u32(kPlace + 4 * i));
    return true;
}

// Each body beside its minimal case, both in release 1 (whose addresses the
// minimal cases are written for), with the same world and arguments.
int print_bodies_against_minimal_cases() {
    TestFolder folder;  // no path files: both runs make only host calls
    Soundgate sg({.variant = standin::Variant::US10, .working_folder = folder.path()});
    if (!sg.load().ok() || sg.start().status != emu::RunStatus::Stopped) return 1;
    emu::Process plain({.variant = standin::Variant::US10});
    emu::StandInHost sg_host(sg.process()), plain_host(plain);
    ChaseWorld sg_world(sg.process(), sg_host), plain_world(plain, plain_host);
    const auto [vh, ch] = add_occupied_vehicle(sg.process(), sg_host);
    const auto [plain_vh, plain_ch] = add_occupied_vehicle(plain, plain_host);
    if (vh != plain_vh || ch != plain_ch || !install_minimal_cases(plain, bodies(vh, ch))) return 1;

    std::printf("command bodies against minimal cases making the same host calls (release US10; instructions of the "
                "whole dispatch; stand-in host routines run none)\n");
    for (const Body& b : bodies(vh, ch)) {
        const auto body = command_instructions(sg_host, b.command, b.args);
        const auto minimal = command_instructions(plain_host, b.command, b.args);
        std::printf("  %-34s %6llu   minimal case: %4llu   %.2fx%s\n", b.name, static_cast<unsigned long long>(body),
                    static_cast<unsigned long long>(minimal), static_cast<double>(body) / static_cast<double>(minimal),
                    b.within_twice ? " (goal: at most 2x)" : "");
    }
    std::printf("  chase start also tried 14 path files (stub calls), which the minimal case does not; chase removal "
                "and stop look each vehicle's handle up in the vehicle pool, which the minimal cases (holding "
                "pointers) do not\n");
    return 0;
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
    print_hooks();
    if (chase_and_commands() != 0) return 1;
    return print_bodies_against_minimal_cases();
}
