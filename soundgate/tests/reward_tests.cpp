// The damage and destruction rewards and the small hooks, each run from its
// host site in a host that soundgate has started, with prepared registers,
// flags, stack and x87 values. Expected amounts are worked out by hand from
// the reward rules: value * X / 1,000,000 (or / 500,000 when doubled),
// truncated, limited to 40, nothing below 3; a destruction adds value / 500
// times the streak count.
#include <gtest/gtest.h>

#include <bit>
#include <memory>

#include "emu/standin_host.hpp"
#include "soundgate/tests/soundgate_process.hpp"

namespace soundgate::test {
namespace {

using standin::Variant;

constexpr std::uint32_t kObjects = 0x30000000;
constexpr std::uint32_t kPlayer = 0x31000000;  // what the vehicle's pointer at 0x108 holds for the player
constexpr std::uint32_t kCF = 0x001, kPF = 0x004, kZF = 0x040, kSF = 0x080, kOF = 0x800;
constexpr std::uint32_t kStatusFlags = kCF | kPF | kZF | kSF | kOF;  // AF is left out: TEST leaves it undefined
constexpr std::uint32_t kEntryFlags = 0x202 | kCF | kZF | kSF | kOF;
constexpr std::uint32_t kStackWords = 0x44;

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

class Rewards : public ::testing::TestWithParam<Variant> {
protected:
    void SetUp() override {
        sg_ = std::make_unique<Soundgate>(soundgate::test::Setup{.variant = GetParam()});
        ASSERT_TRUE(sg_->load().ok()) << sg_->load().error;
        expect_host_started(*sg_, sg_->start());
        host_ = std::make_unique<emu::StandInHost>(p());
        ASSERT_EQ(p().virtual_alloc(kObjects, 0x10000, 0x3000, emu::kPageReadWrite), kObjects);
        host_->set_result(0x4BC1E0, kPlayer);
    }

    emu::Process& p() { return sg_->process(); }
    std::uint32_t at(std::uint32_t base) const { return sg_->at(base); }
    std::int32_t counter() { return static_cast<std::int32_t>(p().read_u32(at(0x94ADC8))); }
    void set_counter(std::int32_t value) { p().write_u32(at(0x94ADC8), static_cast<std::uint32_t>(value)); }
    void set_clock(std::uint32_t ms) { p().write_u32(at(0x974B2C), ms); }

    // Vehicle n: its model record lies in its own page; `player` is what its
    // pointer at 0x108 holds.
    std::uint32_t vehicle(unsigned n, std::uint32_t value, std::uint32_t player = kPlayer) {
        const std::uint32_t o = kObjects + 0x1000 * n;
        p().write_u32(o + 0x108, player);
        p().write_u32(o + 0x120, o + 0x800);
        p().write_u32(o + 0x800 + 0xD4, value);
        return o;
    }

    // Distinct registers and stack words; the x87 stack holds two values.
    emu::Process::SiteRun site(std::uint32_t base_site, std::uint32_t base_return) {
        emu::Process::SiteRun run;
        run.registers = {0xEAEAEAEA, 0x0C0C0C0C, 0x0D0D0D0D, 0x0B0B0B0B, 0, 0x0BB00BB0, 0x05050505, 0x0D1D1D1D, 0,
                         kEntryFlags};
        for (std::uint32_t i = 0; i < kStackWords; ++i) run.stack.push_back(0x5A000000 + 0x100 * i + 0xA5);
        run.stack_words_reported = kStackWords + 4;
        run.fpu = {-7.25, 1.5};
        run.start = at(base_site);
        run.stop_at = {at(base_return)};
        return run;
    }

    emu::RunResult run(const emu::Process::SiteRun& site_run, std::uint32_t base_return) {
        emu::RunResult r = p().run_site(site_run);
        EXPECT_EQ(r.status, emu::RunStatus::Stopped) << r.describe();
        EXPECT_EQ(r.stop_address, at(base_return));
        return r;
    }

    std::unique_ptr<Soundgate> sg_;
    std::unique_ptr<emu::StandInHost> host_;
};

// The registers of `expected` (the entry's, with the named ones changed) and
// the status flags of `flags`.
void expect_registers(const emu::RunResult& r, const emu::Registers& expected, std::uint32_t flags) {
    EXPECT_EQ(r.registers.eax, expected.eax);
    EXPECT_EQ(r.registers.ecx, expected.ecx);
    EXPECT_EQ(r.registers.edx, expected.edx);
    EXPECT_EQ(r.registers.ebx, expected.ebx);
    EXPECT_EQ(r.registers.ebp, expected.ebp);
    EXPECT_EQ(r.registers.esi, expected.esi);
    EXPECT_EQ(r.registers.edi, expected.edi);
    EXPECT_EQ(r.registers.eflags & kStatusFlags, flags & kStatusFlags) << std::hex << r.registers.eflags;
}

// The stack from the run's final ESP on equals `expected` (entry words,
// named slots changed) from `offset` words in.
void expect_stack(const emu::RunResult& r, const std::vector<std::uint32_t>& expected, std::size_t offset = 0) {
    ASSERT_GE(r.stack.size(), expected.size() + offset);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(r.stack[i + offset], expected[i]) << "word " << i;
}

// ---------------------------------------------------------------- damage

struct DamageCase {
    const char* name;
    float x;
    std::uint32_t value;
    bool doubled;
    std::uint32_t player;  // the vehicle's pointer at 0x108 (kPlayer: the player's)
    std::int32_t added;
};

constexpr DamageCase kDamageCases[] = {
    {"XExactlyTen", 10.0f, 1000000, false, kPlayer, 0},               // 10 would do, but X is not above 10
    {"AmountTwo", 20.0f, 100000, false, kPlayer, 0},                  // 2.0
    {"AmountJustBelowThree", 14.0f, 214285, false, kPlayer, 0},       // 2.99999
    {"AmountThree", 20.0f, 150000, false, kPlayer, 3},                // 3.0 exactly
    {"AmountFifteenAndAHalf", 12.5f, 1240000, false, kPlayer, 15},    // 15.5
    {"AmountThirtyNinePointNine", 12.5f, 3192000, false, kPlayer, 39},  // 39.9
    {"AmountForty", 20.0f, 2000000, false, kPlayer, 40},              // 40.0
    {"AmountFortyOne", 20.5f, 2000000, false, kPlayer, 40},           // 41.0
    {"HugeAmount", 3.0e9f, 4000000000u, false, kPlayer, 40},          // 1.2e13, beyond any integer
    {"ValueAboveTwoToThe31", 16.0f, 0x80000000u, false, kPlayer, 40},  // 34359.7: the value is unsigned
    {"ValueZero", 500.0f, 0, false, kPlayer, 0},
    {"DoubledOneAndAHalf", 15.0f, 100000, true, kPlayer, 3},          // 1.5 doubled
    {"DoubledThree", 20.0f, 150000, true, kPlayer, 6},
    {"DoubledTwenty", 20.0f, 1000000, true, kPlayer, 40},
    {"DoubledThirtyBeforeTheLimit", 20.0f, 1500000, true, kPlayer, 40},
    {"NotThePlayersVehicle", 20.0f, 1000000, false, kPlayer + 0x10, 0},
    {"NoPlayer", 20.0f, 1000000, false, 0, 0},
};

TEST_P(Rewards, DamageRewardCasesFromTheRewardSite) {
    for (const DamageCase& c : kDamageCases) {
        SCOPED_TRACE(c.name);
        if (c.player == 0) host_->set_result(0x4BC1E0, 0);  // no player vehicle: 0 == 0 must not count
        const std::uint32_t o = vehicle(1, c.value, c.player);
        set_counter(1000);
        emu::Process::SiteRun s = site(0x59C104, 0x59C10C);
        s.registers.ebx = o;
        s.stack[0x0C / 4] = bits(2.5f);
        s.stack[0x4C / 4] = bits(c.x);
        s.stack[0x18 / 4] = 0x5A5A5A00 | (c.doubled ? 1u : 0u);
        run(s, 0x59C10C);
        EXPECT_EQ(counter(), 1000 + c.added);
        host_->set_result(0x4BC1E0, kPlayer);
    }
}

// The host's fld [esp + 0x4C], fsub [esp + 0x0C] on top of its x87 stack;
// nothing else changes.
TEST_P(Rewards, DamageRewardHookKeepsTheHostState) {
    const std::uint32_t o = vehicle(1, 150000);  // 20.0 gives 3
    set_counter(-5);
    emu::Process::SiteRun s = site(0x59C104, 0x59C10C);
    s.registers.ebx = o;
    s.stack[0x0C / 4] = bits(2.5f);
    s.stack[0x4C / 4] = bits(20.0f);
    s.stack[0x18 / 4] = 0x5A5A5A00;
    const emu::RunResult r = run(s, 0x59C10C);
    EXPECT_EQ(counter(), -2);
    emu::Registers expected = s.registers;
    expect_registers(r, expected, kEntryFlags);
    EXPECT_EQ(r.registers.esp, p().stack_top() - 4 * kStackWords);
    expect_stack(r, s.stack);
    EXPECT_EQ(r.fpu, (std::vector<double>{17.5, 1.5, -7.25}));
}

// 0x59B571: the damage flag cleared, EBX = ECX, AH AND 0x44 with its flags.
struct EntryCase {
    std::uint32_t eax, eax_after, flags;
};
constexpr EntryCase kEntryCases[] = {
    {0x1234C5F0, 0x123444F0, kPF},        // 0x44: not zero, two bits
    {0x12343BF0, 0x123400F0, kZF | kPF},  // nothing left
    {0x0000E4FF, 0x000044FF, kPF},
    {0x0000C000, 0x00004000, 0},          // 0x40: one bit, odd
};

TEST_P(Rewards, DamageEntryHook) {
    for (const EntryCase& c : kEntryCases) {
        SCOPED_TRACE(c.eax);
        emu::Process::SiteRun s = site(0x59B571, 0x59B576);
        s.registers.eax = c.eax;
        s.stack[0x18 / 4] = 0x5A5A5A01;
        const emu::RunResult r = run(s, 0x59B576);
        emu::Registers expected = s.registers;
        expected.eax = c.eax_after;
        expected.ebx = s.registers.ecx;
        expect_registers(r, expected, c.flags);
        std::vector<std::uint32_t> stack = s.stack;
        stack[0x18 / 4] = 0x5A5A5A00;
        expect_stack(r, stack);
        EXPECT_EQ(r.registers.esp, p().stack_top() - 4 * kStackWords);
        EXPECT_EQ(r.fpu, (std::vector<double>{1.5, -7.25}));
    }
}

// 0x59C0E5: the state of ECX's object (argument pushed by the host) kept at
// ESP + 0x14, 0x59B2A0(19, 4, 0) on EBX, the state of EBX + 0x2A0; a change
// of state sets the damage flag, and the reward follows doubled.
TEST_P(Rewards, DamageStateTestHook) {
    const std::uint32_t o = vehicle(1, 150000);  // 20.0 gives 3, doubled 6
    const std::uint32_t other = kObjects + 0x8000;
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed);
        std::vector<emu::RoutineCall> states;
        p().set_host_routine(0x5A9850, {"damage state", emu::Convention::Thiscall, 1, [&](emu::CallContext& call) {
                                            states.push_back({"", 0, call.ecx(), {call.arg(0)}, 0});
                                            return call.ecx() == other ? 0x61u : changed ? 0x62u : 0x61u;
                                        }});
        host_->clear_calls();
        set_counter(0);
        emu::Process::SiteRun s = site(0x59C0E5, 0x59C10C);
        s.registers.ebx = o;
        s.registers.ecx = other;
        s.stack[0] = 7;                           // the pushed argument
        s.stack[1 + 0x0C / 4] = bits(2.5f);
        s.stack[1 + 0x4C / 4] = bits(20.0f);
        s.stack[1 + 0x18 / 4] = 0x5A5A5A00;       // the flag, clear
        const emu::RunResult r = run(s, 0x59C10C);

        ASSERT_EQ(states.size(), 2u);
        EXPECT_EQ(states[0].ecx, other);
        EXPECT_EQ(states[0].args, (std::vector<std::uint32_t>{7}));
        EXPECT_EQ(states[1].ecx, o + 0x2A0);
        EXPECT_EQ(states[1].args, (std::vector<std::uint32_t>{4}));
        const auto routine = host_->calls_to(0x59B2A0);
        ASSERT_EQ(routine.size(), 1u);
        EXPECT_EQ(routine[0].ecx, o);
        EXPECT_EQ(routine[0].args, (std::vector<std::uint32_t>{19, 4, 0}));

        EXPECT_EQ(counter(), changed ? 6 : 3);
        EXPECT_EQ(r.registers.esp, p().stack_top() - 4 * kStackWords + 4) << "the pushed argument is gone";
        std::vector<std::uint32_t> frame(s.stack.begin() + 1, s.stack.end());
        frame[0x14 / 4] = 0x61;
        frame[0x18 / 4] = 0x5A5A5A00 | (changed ? 1u : 0u);
        expect_stack(r, frame);
        EXPECT_EQ(r.registers.ebx, o);
        EXPECT_EQ(r.registers.ebp, s.registers.ebp);
        EXPECT_EQ(r.registers.esi, s.registers.esi);
        EXPECT_EQ(r.registers.edi, s.registers.edi);
        EXPECT_EQ(r.fpu, (std::vector<double>{17.5, 1.5, -7.25}));
    }
}

// The host jump at 0x59BF18 and the short branch at 0x59C0B0 lead through the
// flag's write at 0x59C0FF to the reward, doubled.
TEST_P(Rewards, BothDamagePathsSetTheFlag) {
    const std::uint32_t o = vehicle(1, 100000);  // 15.0 gives 1.5: nothing, doubled 3
    for (const std::uint32_t from : {0x59BF18u, 0x59C0B0u}) {
        SCOPED_TRACE(from);
        set_counter(0);
        emu::Process::SiteRun s = site(from, 0x59C10C);
        s.registers.ebx = o;
        s.registers.eflags = 0x202 | kZF;  // the short branch is taken
        s.stack[0x0C / 4] = bits(2.5f);
        s.stack[0x4C / 4] = bits(15.0f);
        s.stack[0x18 / 4] = 0x5A5A5A00;
        const emu::RunResult r = run(s, 0x59C10C);
        EXPECT_EQ(counter(), 3);
        ASSERT_GE(r.stack.size(), 7u);
        EXPECT_EQ(r.stack[0x18 / 4], 0x5A5A5A01u);
        EXPECT_EQ(r.fpu, (std::vector<double>{12.5, 1.5, -7.25}));
    }
}

// ---------------------------------------------------------------- destruction

struct DestructionStep {
    std::uint32_t clock;
    std::uint32_t value;
    std::int32_t added;
};

// One process's streak, from its start (last time 0, count 0).
constexpr DestructionStep kDestructionSteps[] = {
    {100000, 1500, 3},              // a new streak: 1500 / 500
    {102000, 1500, 6},              // second
    {107999, 1500, 9},              // third, 5999 ms later
    {113999, 1500, 3},              // 6000 ms later: a new streak
    {114000, 0, 0},                 // second, worth nothing
    {115000, 1999, 9},              // third: 3 (1999 / 500 truncated) three times
    {0xFFFFF000, 1500, 3},          // a new streak just before the clock wraps
    {0x00000400, 1500, 6},          // 5120 ms later, across the wrap: second
    {0x00001D00, 1500, 3},          // 6400 ms later: a new streak
    {0xFFFFFC00, 1500, 3},          // the clock back before the wrap: a new streak
    {0x00001400, 1500, 3},          // 6144 ms later, across the wrap: a new streak
    {0x00010000, 0xFFFFFFFF, 8589934},  // the value is unsigned
};

TEST_P(Rewards, DestructionStreakFromTheDirectSite) {
    for (const DestructionStep& step : kDestructionSteps) {
        SCOPED_TRACE(step.clock);
        const std::uint32_t o = vehicle(2, step.value);
        p().write_u32(o + 0x5A4, 0x11223344);
        set_clock(step.clock);
        set_counter(100);
        emu::Process::SiteRun s = site(0x598C62, 0x598C6A);
        s.registers.ebp = o;
        const emu::RunResult r = run(s, 0x598C6A);
        EXPECT_EQ(counter(), 100 + step.added);
        emu::Registers expected = s.registers;
        expected.ecx = o;
        expected.eax = 0x11223344;
        expected.ebx = 0x11223344;
        expect_registers(r, expected, kEntryFlags);
        EXPECT_EQ(r.registers.esp, p().stack_top() - 4 * kStackWords);
        expect_stack(r, s.stack);
        EXPECT_EQ(r.fpu, (std::vector<double>{1.5, -7.25}));
    }
}

// 0x5B9002 rewards a vehicle that is not the player's and whose value at
// 0x224 is the player's character.
TEST_P(Rewards, DestructionByThePlayer) {
    constexpr std::uint32_t kCharacter = 0x32000000;
    host_->set_result(0x4BC120, kCharacter);
    struct Case {
        const char* name;
        bool players_vehicle;
        std::uint32_t at_224;
        std::int32_t added;
    };
    const Case cases[] = {
        {"ByThePlayer", false, kCharacter, 4},           // 2000 / 500, a new streak
        {"ThePlayersOwnVehicle", true, kCharacter, 0},
        {"BySomeoneElse", false, kCharacter + 0x10, 0},
        {"ByThePlayerAgain", false, kCharacter, 8},      // the streak went on: second
    };
    std::uint32_t clock = 500000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t o = vehicle(3, 2000);
        host_->set_result(0x4BC1E0, c.players_vehicle ? o : kPlayer);
        p().write_u32(o + 0x224, c.at_224);
        set_clock(clock += 1000);
        set_counter(0);
        emu::Process::SiteRun s = site(0x5B9002, 0x5B900A);
        s.registers.ebp = o;
        const emu::RunResult r = run(s, 0x5B900A);
        EXPECT_EQ(counter(), c.added);
        emu::Registers expected = s.registers;
        expected.ecx = o;
        expected.eax = c.at_224;
        expected.ebx = c.at_224;
        expect_registers(r, expected, kEntryFlags);
        EXPECT_EQ(r.registers.esp, p().stack_top() - 4 * kStackWords);
        expect_stack(r, s.stack);
        EXPECT_EQ(r.fpu, (std::vector<double>{1.5, -7.25}));
    }
}

// ---------------------------------------------------------------- small hooks

struct OffsetCase {
    std::uint32_t eax, eax_after, flags;
};
constexpr OffsetCase kOffsetCases[] = {
    {1000, 0, kZF | kPF},
    {999, 0xFFFFFFFF, kSF | kPF},
    {1500, 500, 0},                   // 0xF4: five bits
    {0x800003E7, 0x7FFFFFFF, kPF},    // the subtraction overflows; the test leaves OF clear
};

TEST_P(Rewards, OffsetHook) {
    for (const OffsetCase& c : kOffsetCases) {
        SCOPED_TRACE(c.eax);
        emu::Process::SiteRun s = site(0x431599, 0x43159E);
        s.registers.eax = c.eax;
        const emu::RunResult r = run(s, 0x43159E);
        emu::Registers expected = s.registers;
        expected.eax = c.eax_after;
        expected.ecx = c.eax_after;
        expect_registers(r, expected, c.flags);
        EXPECT_EQ(r.registers.esp, p().stack_top() - 4 * kStackWords);
        expect_stack(r, s.stack);
        EXPECT_EQ(r.fpu, (std::vector<double>{1.5, -7.25}));
    }
}

struct ThresholdCase {
    std::uint32_t value, flags;
};
constexpr ThresholdCase kThresholdCases[] = {
    {1000, kZF | kPF},
    {999, kCF | kSF | kPF},   // 0xFFFFFFFF
    {1001, 0},                // 1
    {0xFFFFFFFB, kSF},        // -5: below as a signed number, above as unsigned; -1005 = 0x...FC13
    {100, kCF | kSF},         // the host's old threshold: -900 = 0x...FC7C
};

TEST_P(Rewards, ThresholdHook) {
    for (const ThresholdCase& c : kThresholdCases) {
        SCOPED_TRACE(c.value);
        p().write_u32(at(0x94ADC8) + 8 * 3, c.value);
        p().write_u32(at(0x94ADC8) + 8 * 2, 1000 - c.value);  // a neighbour that must not count
        emu::Process::SiteRun s = site(0x430D0B, 0x430D13);
        s.registers.eax = 3;
        const emu::RunResult r = run(s, 0x430D13);
        emu::Registers expected = s.registers;
        expected.ecx = 3;
        expected.ebx = r.registers.ebx;  // not kept
        expect_registers(r, expected, c.flags);
        EXPECT_EQ(r.registers.esp, p().stack_top() - 4 * kStackWords);
        expect_stack(r, s.stack);
        EXPECT_EQ(r.fpu, (std::vector<double>{1.5, -7.25}));
    }
}

// 0x49C096: the value on top of the x87 stack discarded; the text colour
// (0, 0, 0, alpha) at ESP + 0xE8 and the drop colour (235, 170, 50, alpha) at
// ESP + 0xF0; the drop colour's address left pushed for the host.
TEST_P(Rewards, TextColourHook) {
    host_->clear_calls();
    emu::Process::SiteRun s = site(0x49C096, 0x49C0B8);
    s.registers.eax = 0x80;
    const emu::RunResult r = run(s, 0x49C0B8);
    const std::uint32_t entry_esp = p().stack_top() - 4 * kStackWords;
    const std::uint32_t text = entry_esp + 0xE8, drop = entry_esp + 0xF0;

    const auto colours = host_->calls_to(0x541570);
    ASSERT_EQ(colours.size(), 2u);
    EXPECT_EQ(colours[0].ecx, text);
    EXPECT_EQ(colours[0].args, (std::vector<std::uint32_t>{0, 0, 0, 0x80}));
    EXPECT_EQ(colours[1].ecx, drop);
    EXPECT_EQ(colours[1].args, (std::vector<std::uint32_t>{235, 170, 50, 0x80}));
    const auto set_text = host_->calls_to(0x54FF30);
    ASSERT_EQ(set_text.size(), 1u);
    EXPECT_EQ(set_text[0].args, (std::vector<std::uint32_t>{text}));
    const auto set_drop = host_->calls_to(0x550170);
    ASSERT_EQ(set_drop.size(), 1u);
    EXPECT_EQ(set_drop[0].args, (std::vector<std::uint32_t>{drop}));
    ASSERT_EQ(host_->calls().size(), 4u);
    EXPECT_EQ(host_->calls()[1].address, 0x54FF30u) << "the text colour is set before the drop colour is built";

    EXPECT_EQ(r.registers.esp, entry_esp - 4);
    std::vector<std::uint32_t> stack = s.stack;
    stack[0xE8 / 4] = 0x80000000;  // bytes 0, 0, 0, 0x80
    stack[0xF0 / 4] = 0x8032AAEB;  // bytes 235, 170, 50, 0x80
    ASSERT_FALSE(r.stack.empty());
    EXPECT_EQ(r.stack[0], drop);
    expect_stack(r, stack, 1);
    EXPECT_EQ(r.registers.ebx, s.registers.ebx);
    EXPECT_EQ(r.registers.ebp, s.registers.ebp);
    EXPECT_EQ(r.registers.esi, s.registers.esi);
    EXPECT_EQ(r.registers.edi, s.registers.edi);
    EXPECT_EQ(r.fpu, (std::vector<double>{-7.25}));
}

INSTANTIATE_TEST_SUITE_P(Releases, Rewards, ::testing::Values(Variant::US10, Variant::GER11),
                         [](const auto& info) { return std::string(standin::variant_name(info.param)); });

}  // namespace
}  // namespace soundgate::test
