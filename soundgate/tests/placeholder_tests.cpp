// Until the hooks of the later work are built, the routines that the patch
// set leads host code to do what the host code they replaced did: the hooks
// make the replaced instructions and jump back, and the re-aimed calls go on
// to the routine the host called (the skip filter with its counter at 0).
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

INSTANTIATE_TEST_SUITE_P(Releases, PlaceholdersInEachRelease, ::testing::ValuesIn(standin::kViceCityVariants),
                         [](const auto& info) { return std::string(standin::variant_name(info.param)); });

}  // namespace
}  // namespace soundgate::test
