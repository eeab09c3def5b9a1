// Until the hooks and command bodies of the later work are built, every
// routine that the patch set leads host code to does what the host code it
// replaced did: the hooks make the replaced instructions and jump back, the
// re-aimed calls go on to the routine the host called, and the command
// bodies end as their dispatch routine's default case. (The reward hooks and
// the small hooks have their own tests: reward_tests.cpp.)
//
// Each site runs twice from the same registers, stack and memory: in a host
// that soundgate has started and in one without soundgate. Both runs must
// end alike.
#include <gtest/gtest.h>

#include <functional>

#include "emu/standin_host.hpp"
#include "soundgate/tests/expected_writes.hpp"
#include "soundgate/tests/soundgate_process.hpp"

namespace soundgate::test {
namespace {

using standin::Variant;

// Memory at a fixed address in both processes: objects the sites use.
constexpr std::uint32_t kObjects = 0x30000000;
constexpr std::uint32_t kArithmeticFlags = 0x8D5;  // CF PF AF ZF SF OF

struct Call {
    std::uint32_t routine, ecx, arg, return_address;
    bool operator==(const Call&) const = default;
};

// The routines that the sites call, recording their calls.
void install_routines(emu::Process& p, std::vector<Call>& calls) {
    auto recording = [&calls](std::uint32_t routine, unsigned args) {
        return [&calls, routine, args](emu::CallContext& c) {
            calls.push_back({routine, c.ecx(), args ? c.arg(0) : 0, c.return_address()});
            return c.ecx() + (args ? c.arg(0) : 0) + routine;
        };
    };
    p.set_host_routine(0x4D5A10, {"vehicle pass", emu::Convention::Cdecl, 0, recording(0x4D5A10, 0)});
    p.set_host_routine(0x4D5B40, {"update", emu::Convention::Cdecl, 0, recording(0x4D5B40, 0)});
    p.set_host_routine(0x42B730, {"filtered", emu::Convention::Thiscall, 0, recording(0x42B730, 0)});
}

struct SiteCase {
    const char* name;
    std::uint32_t site, resume;  // base layout
    std::function<void(emu::Process&, emu::Process::SiteRun&)> prepare;
};

emu::Process::SiteRun marked_run() {
    emu::Process::SiteRun run;
    run.registers = {0xEAEAEAEA, 0x0C0C0C0C, 0x0D0D0D0D, 0x0B0B0B0B, 0, 0x0BB00BB0, 0x05050505, 0x0D1D1D1D, 0,
                     0x202 | 0x001 | 0x040};
    run.stack = std::vector<std::uint32_t>(0x20, 0x5A5A5A5A);
    run.stack_words_reported = 0x28;
    return run;
}

const std::vector<SiteCase>& site_cases() {
    static const std::vector<SiteCase> cases{
        {"ScriptStart", 0x4A4F45, 0x4A4F4A, nullptr},
        {"LoadingGroup", 0x42B4AD, 0x42B4B3,
         [](emu::Process&, emu::Process::SiteRun& run) { run.registers.eax = kObjects; }},
        {"ChaseVehiclePassCall", 0x4D75EE, 0x4D75F3, nullptr},
        {"ChaseUpdateCall", 0x4D75F3, 0x4D75F8, nullptr},
        {"SecondChaseUpdateCall", 0x4D7B47, 0x4D7B4C, nullptr},
        {"SkipFilterCall", 0x608CD9, 0x608CDE,
         [](emu::Process&, emu::Process::SiteRun& run) { run.registers.ecx = kObjects + 0x200; }},
        {"SecondSkipFilterCall", 0x451746, 0x45174B,
         [](emu::Process&, emu::Process::SiteRun& run) { run.registers.ecx = kObjects + 0x300; }},
    };
    return cases;
}

struct Outcome {
    emu::RunResult run;
    std::vector<std::uint8_t> objects;
    std::vector<Call> calls;
};

Outcome run_case(emu::Process& p, std::vector<Call>& calls, const SiteCase& c) {
    calls.clear();
    p.write(kObjects, std::vector<std::uint8_t>(0x1000, 0));
    emu::Process::SiteRun run = marked_run();
    if (c.prepare) c.prepare(p, run);
    run.start = p.translate(c.site);
    run.stop_at = {p.translate(c.resume)};
    Outcome outcome{p.run_site(run), p.read(kObjects, 0x1000), calls};
    return outcome;
}

class PlaceholdersInEachRelease : public ::testing::TestWithParam<Variant> {};

TEST_P(PlaceholdersInEachRelease, EverySiteEndsAsTheHostCodeItReplaced) {
    Soundgate sg({.variant = GetParam()});
    ASSERT_TRUE(sg.load().ok()) << sg.load().error;
    expect_host_started(sg, sg.start());
    emu::Process& patched = sg.process();
    emu::Process host({.variant = GetParam()});
    std::vector<Call> patched_calls, host_calls;
    for (emu::Process* p : {&patched, &host}) {
        ASSERT_EQ(p->virtual_alloc(kObjects, 0x1000, 0x3000, emu::kPageReadWrite), kObjects);
        install_routines(*p, p == &host ? host_calls : patched_calls);
    }

    for (const SiteCase& c : site_cases()) {
        SCOPED_TRACE(c.name);
        const Outcome mine = run_case(patched, patched_calls, c);
        const Outcome theirs = run_case(host, host_calls, c);
        ASSERT_EQ(theirs.run.status, emu::RunStatus::Stopped) << theirs.run.describe();
        ASSERT_EQ(mine.run.status, emu::RunStatus::Stopped) << mine.run.describe();
        EXPECT_NE(patched.read(patched.translate(c.site), 5), host.read(host.translate(c.site), 5))
            << "the site is patched";
        const emu::Registers& a = mine.run.registers;
        const emu::Registers& b = theirs.run.registers;
        EXPECT_EQ(a.eax, b.eax);
        EXPECT_EQ(a.ecx, b.ecx);
        EXPECT_EQ(a.edx, b.edx);
        EXPECT_EQ(a.ebx, b.ebx);
        EXPECT_EQ(a.esp, b.esp);
        EXPECT_EQ(a.ebp, b.ebp);
        EXPECT_EQ(a.esi, b.esi);
        EXPECT_EQ(a.edi, b.edi);
        EXPECT_EQ(a.eflags & kArithmeticFlags, b.eflags & kArithmeticFlags);
        EXPECT_EQ(mine.run.stack, theirs.run.stack);
        EXPECT_EQ(mine.run.fpu, theirs.run.fpu);
        EXPECT_EQ(mine.objects, theirs.objects);
        ASSERT_EQ(mine.calls.size(), theirs.calls.size());
        for (std::size_t i = 0; i < mine.calls.size(); ++i) {
            EXPECT_EQ(mine.calls[i].routine, theirs.calls[i].routine);
            EXPECT_EQ(mine.calls[i].ecx, theirs.calls[i].ecx);
            EXPECT_EQ(mine.calls[i].arg, theirs.calls[i].arg);
        }
        EXPECT_TRUE(patched.host_changes(mine.run.first_host_write).empty()) << "no host code changed";
    }
}

// A re-aimed call goes on to the host routine by a jump: the routine returns
// straight to the host's caller.
TEST_P(PlaceholdersInEachRelease, ReaimedCallsReturnStraightToTheHost) {
    Soundgate sg({.variant = GetParam()});
    ASSERT_TRUE(sg.load().ok()) << sg.load().error;
    expect_host_started(sg, sg.start());
    emu::Process& p = sg.process();
    ASSERT_EQ(p.virtual_alloc(kObjects, 0x1000, 0x3000, emu::kPageReadWrite), kObjects);
    std::vector<Call> calls;
    install_routines(p, calls);
    for (const SiteCase& c : site_cases()) {
        if (c.resume != c.site + 5 || std::string(c.name).find("Call") == std::string::npos) continue;
        SCOPED_TRACE(c.name);
        const Outcome outcome = run_case(p, calls, c);
        ASSERT_EQ(outcome.calls.size(), 1u);
        EXPECT_EQ(outcome.calls[0].return_address, p.translate(c.resume));
    }
}

// The script-table entries (and the commands whose cases they are).
struct ScriptEntry {
    std::uint32_t entry;
    std::uint16_t command;
};
constexpr ScriptEntry kScriptEntries[] = {
    {0x689740, 0x015E}, {0x68A1D0, 852}, {0x68A1D4, 853}, {0x6D758C, 1034}, {0x68A21C, 871},
    {0x68A22C, 875},    {0x68A060, 966}, {0x6D7624, 1072}, {0x6D762C, 1074},
};

TEST_P(PlaceholdersInEachRelease, CommandBodiesEndAsTheDefaultCase) {
    Soundgate sg({.variant = GetParam()});
    ASSERT_TRUE(sg.load().ok()) << sg.load().error;
    expect_host_started(sg, sg.start());
    emu::StandInHost host(sg.process());
    host.set_local_matrix_attached(true);
    for (const ScriptEntry& e : kScriptEntries) {
        SCOPED_TRACE(e.command);
        ASSERT_EQ(host.dispatch_slot(e.command), sg.at(e.entry));
        ASSERT_TRUE(sg.inside(sg.process().read_u32(sg.at(e.entry)))) << "the entry leads into soundgate";
        const emu::CommandResult r = host.run_command(e.command, {});
        ASSERT_TRUE(r.ok()) << r.describe();
        EXPECT_TRUE(r.reached_default());
        EXPECT_EQ(r.local_matrix_releases, e.command / 100 == 8 ? 1u : 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Releases, PlaceholdersInEachRelease, ::testing::ValuesIn(standin::kViceCityVariants),
                         [](const auto& info) { return std::string(standin::variant_name(info.param)); });

}  // namespace
}  // namespace soundgate::test
