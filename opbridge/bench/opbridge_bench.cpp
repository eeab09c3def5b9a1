// Benchmark: instructions that each added opcode's code executes (its own
// blocks, without the host routines it calls), beside the instructions of a
// minimal case that makes the same host calls and leaves the same way; and
// the cost of the collectables' update and render with 256 active items.
// Prints figures; asserts nothing.
#include <cstdio>
#include <map>
#include <string>

#include "opbridge/tests/emulated/opbridge_process.hpp"

namespace opbridge::emulated {
namespace {

using emu::Convention;

// Both fields matter twice: for counting the instructions of a minimal call, and for registering a
// routine, where a thiscall routine removes its own arguments from the stack and a cdecl routine
// leaves that to the caller.
struct RoutineShape {
    unsigned args;
    Convention convention;
};

// Every host routine the scenarios use, by the name it is registered under.
const std::map<std::string, RoutineShape>& shapes() {
    static const std::map<std::string, RoutineShape> table{
        {"read parameters", {2, Convention::Thiscall}},   {"write results", {2, Convention::Thiscall}},
        {"set condition", {1, Convention::Thiscall}},     {"vehicle lookup", {1, Convention::Thiscall}},
        {"character lookup", {1, Convention::Thiscall}},  {"object lookup", {1, Convention::Thiscall}},
        {"removal notice", {1, Convention::Cdecl}},       {"destroy", {1, Convention::Thiscall}},
        {"local object release", {0, Convention::Thiscall}}, {"generic0", {0, Convention::Cdecl}},
        {"generic1", {1, Convention::Cdecl}},             {"generic2", {2, Convention::Cdecl}},
        {"generic3", {3, Convention::Cdecl}},             {"generic6", {6, Convention::Cdecl}},
        {"generic9", {9, Convention::Cdecl}},             {"this1", {1, Convention::Thiscall}},
        {"this2", {2, Convention::Thiscall}},             {"this3", {3, Convention::Thiscall}},
        {"this4", {4, Convention::Thiscall}},             {"this0", {0, Convention::Thiscall}},
    };
    return table;
}

// A minimal case: per host call its pushes, the call, ECX for a method and
// the stack release of a cdecl call; then AL := 0 and the range's exit.
std::uint64_t minimal_case(const emu::Process& p, std::uint16_t opcode) {
    std::uint64_t count = 0;
    for (const auto& [name, calls] : p.host_routine_calls()) {
        const auto it = shapes().find(name);
        // A call of a routine without a shape adds nothing to the minimal figure, so a routine
        // newly used by a scenario needs an entry in the table above.
        if (it == shapes().end()) continue;
        const RoutineShape& s = it->second;
        // A method with two arguments costs 2 pushes, ECX and the call, 4 in all. A cdecl routine
        // with two arguments also costs 4, with the stack release in place of ECX; one without
        // arguments costs only the call.
        count += calls * (s.args + 1 + (s.convention == Convention::Thiscall ? 1 : 0) +
                          (s.convention == Convention::Cdecl && s.args != 0 ? 1 : 0));
    }
    const RangeFrame frame = frame_of(opcode);
    // The exit depends on the opcode's range: each entry of the frame's popped list adds one
    // instruction to the fixed three.
    return count + 3 + frame.popped.size();
}

// Replaces the host routines the opcodes call with small recorded ones, so that a run needs no
// real game state and its calls can be counted by name. Both benchmarks do this before they load
// opbridge.
void stub_everything(OpbridgeProcess& host) {
    const std::pair<std::uint32_t, const char*> routines[] = {
        {0x4B9010, "this1"},    {0x4BC120, "generic0"}, {0x4DD300, "generic1"}, {0x4C6AC0, "this1"},
        {0x4D5540, "generic2"}, {0x4429E0, "generic2"}, {0x648AC0, "generic1"}, {0x429F90, "this0"},
        {0x4418C0, "generic9"}, {0x5F9940, "this1"},    {0x4340F0, "generic3"}, {0x4AB060, "generic1"},
        {0x460040, "generic6"}, {0x4BC1E0, "generic0"}, {0x4E4070, "generic1"}, {0x4E41B0, "this2"},
        {0x4DF240, "this3"},    {0x4DF8F0, "this0"},    {0x489360, "this0"},    {0x4DB3F0, "generic1"},
        {0x5B7F00, "this4"},    {0x4D2110, "this0"},    {0x5F9960, "this2"},    {0x649BA0, "generic2"},
        {0x5778B0, "generic9"}, {0x576FE0, "generic9"}, {0x4DF590, "this1"},
    };
    emu::Process& p = host.process();
    // One block shared by all routines that hand out a record; the runs need a valid address
    // there, not separate objects.
    const std::uint32_t record = host.new_entity(0x200);
    for (const auto& [address, name] : routines) {
        const RoutineShape s = shapes().at(name);
        unsigned args = s.args;
        // These two are registered with argument counts of their own, in place of the count of the
        // shape they are named after.
        if (address == 0x5778B0) args = 5;
        if (address == 0x576FE0) args = 11;
        // The address and the record are captured by value because the routine runs long after
        // this loop has ended. The process is captured by reference and belongs to host, which
        // outlives the calls.
        host.record_routine(address, name, s.convention, args, [&p, address, record](emu::CallContext& c) -> std::uint32_t {
            // The results steer which path the opcode code takes, so changing one changes the
            // figures. The allocation gives a new 404-byte block on each call, 0x4E41B0 returns
            // the object it was called on, and whatever is not named here returns 0.
            if (address == 0x4E4070) return p.heap_alloc(404);
            if (address == 0x4E41B0) return c.ecx();
            if (address == 0x4AB060 || address == 0x4BC120) return record;
            if (address == 0x5778B0) {
                p.write_f32(c.arg(1) + 8, 10.0f);
                return 1;
            }
            return 0;
        });
    }
}

void bench_opcodes() {
    OpbridgeProcess host;
    stub_everything(host);
    emu::Process& p = host.process();
    if (!host.load().ok()) {
        std::printf("opbridge.asi did not load\n");
        return;
    }
    const std::uint32_t v = host.new_entity(), c = host.new_entity(), o = host.new_entity();
    // The indices are the handles that the argument table below passes: 1 and 2 for vehicles, 1
    // for a character and an object.
    host.vehicles[1] = v;
    host.vehicles[2] = host.new_entity();
    host.characters[1] = c;
    host.objects[1] = o;
    p.write_u32(host.t(0x94AD28), c);
    // Script arguments are 32-bit words, so a float is passed as its bit pattern: 1.0f is
    // 0x3F800000.
    const std::uint32_t f1 = f32_bits(1.0f);
    // Every opcode in opcode_list needs an entry, even an empty one, because at() throws for a
    // missing key and would end the benchmark halfway through the table.
    const std::map<std::uint16_t, std::vector<std::uint32_t>> args{
        {0x00AC, {1}}, {0x015E, {1}}, {0x0178, {0, 1}}, {0x0130, {0}}, {0x021D, {1}}, {0x0228, {1, 2}},
        {0x0240, {1, 1}}, {0x0242, {1, 3}}, {0x0255, {f1, f1, f1, f1}}, {0x0299, {3}}, {0x029C, {1}},
        {0x02A0, {1}}, {0x02B9, {3}}, {0x02C3, {1}}, {0x02C5, {}}, {0x02C6, {}}, {0x02C7, {0, 0, 0, 0, 0}},
        {0x02C8, {}}, {0x02C9, {}}, {0x02D9, {}}, {0x02EE, {f1, f1, f1, f1, f1, f1}},
        {0x02EF, {f1, f1, f1, f1, f1, f1}}, {0x02F0, {f1, f1, f1}}, {0x02F1, {f1, f1, f1}}, {0x032D, {1, 2}},
        {0x034A, {}}, {0x034B, {}}, {0x034C, {}}, {0x03A5, {1, 2, 3}}, {0x03C9, {1}}, {0x03FB, {1, 1}},
        {0x03FC, {1, 1}}, {0x041F, {1}}, {0x0420, {1}}, {0x0438, {1, 0}}, {0x044E, {1, 0}}, {0x044F, {1, 1}},
        {0x0452, {}},
    };
    std::printf("opcode  block  minimal  overhead   (instructions per run; host routines not counted;\n"
                "                                  minimal: the same host calls and the exit, no logic)\n");
    std::uint64_t total_block = 0, total_minimal = 0;
    for (const OpcodeSlot& entry : opcode_list()) {
        // Clears the counters so that both instructions and host calls belong to this one opcode;
        // minimal_case reads the same records after the run.
        p.clear_records();
        host.run_opcode(entry.opcode, args.at(entry.opcode));
        const auto by_module = p.instructions_by_module();
        const auto it = by_module.find("(other)");
        // Opbridge's own instructions may be booked under two names, its module and "(other)", so
        // both are added. Either can be absent, which counts as 0.
        const std::uint64_t block = (it == by_module.end() ? 0 : it->second) +
                                    (by_module.count("opbridge.asi") ? by_module.at("opbridge.asi") : 0);
        const std::uint64_t minimal = minimal_case(p, entry.opcode);
        total_block += block;
        total_minimal += minimal;
        // Both counts are made signed before the subtraction: a block of 10 against a minimum of
        // 12 has to print -2, where unsigned numbers would wrap round to a huge value.
        std::printf("%04X  %6llu  %7llu  %+8lld\n", entry.opcode, static_cast<unsigned long long>(block),
                    static_cast<unsigned long long>(minimal), static_cast<long long>(block) - static_cast<long long>(minimal));
    }
    std::printf("all   %6llu  %7llu\n", static_cast<unsigned long long>(total_block),
                static_cast<unsigned long long>(total_minimal));
}

void bench_collectables() {
    // A process of its own, so nothing the opcode runs left behind affects the collectables.
    OpbridgeProcess host;
    stub_everything(host);
    emu::Process& p = host.process();
    // Returns without a message; bench_opcodes runs first and reports a failed load.
    if (!host.load().ok()) return;
    for (int i = 0; i < 3; ++i) host.run_opcode(0x02C3, {0});  // 106 + 106 + 44: all 256 records
    const std::uint32_t vehicle = host.new_entity();
    host.set_position(vehicle, 5000.0f, 5000.0f, 0.0f);  // far from every item: nothing is collected
    // Registered again for this benchmark: the routine now returns the distant vehicle, where
    // stub_everything had it return 0.
    host.record_routine(0x4BC1E0, "generic0", Convention::Cdecl, 0, [vehicle](emu::CallContext&) { return vehicle; });
    // Calls a host routine several times and returns the averages per call, first opbridge's own
    // instructions, then everything executed.
    auto cost = [&](std::uint32_t routine, int calls) {
        std::uint64_t own = 0, all = 0;
        for (int i = 0; i < calls; ++i) {
            p.write_u32(host.t(0xA0D898), static_cast<std::uint32_t>(i));
            // Cleared inside the loop because the module counts are added up after each call;
            // counts left standing would be added again.
            p.clear_records();
            const emu::RunResult r = p.call(host.t(routine), {}, Convention::Cdecl);
            // A failed run is reported but stays in the average, so figures printed below such a
            // message cannot be compared with others.
            if (!r.ok()) std::printf("run failed: %s\n", r.describe().c_str());
            all += r.instructions;
            for (const auto& [module, count] : p.instructions_by_module())
                if (module == "(other)" || module == "opbridge.asi") own += count;
        }
        // Converted before the division, which would otherwise drop the fraction; the printout
        // then rounds to whole instructions.
        return std::pair<double, double>(static_cast<double>(own) / calls, static_cast<double>(all) / calls);
    };
    // Four updates of 64 records each add up to 256, the number of active items; a render goes
    // through all 256 in a single call.
    const auto update = cost(0x43E4A0, 4);
    const auto render = cost(0x43E490, 4);
    std::printf("\ncollectables, 256 active items   opbridge instr/call   all instr/call\n");
    std::printf("UpdateCollectables (64 records)  %19.0f  %15.0f\n", update.first, update.second);
    std::printf("RenderCollectables (256 records) %19.0f  %15.0f\n", render.first, render.second);
}

}  // namespace
}  // namespace opbridge::emulated

int main() {
    opbridge::emulated::bench_opcodes();
    opbridge::emulated::bench_collectables();
    // The result is 0 even when a load or a run failed, so a script has to look at the printed
    // text to notice that.
    return 0;
}
