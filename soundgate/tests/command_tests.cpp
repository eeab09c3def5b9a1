// The nine command bodies run through the stand-in script interpreter, in
// their dispatch routine's frame: parameters, condition, written results and
// the host calls, and what each does with a handle the pool cannot resolve.
#include <gtest/gtest.h>

#include "emu/standin_host.hpp"
#include "soundgate/tests/chase_world.hpp"
#include "soundgate/tests/soundgate_process.hpp"

namespace soundgate::test {
namespace {

using emu::EntityKind;
using emu::ScriptArg;
using standin::Variant;

constexpr std::uint32_t kUnresolvable = 0x1F42;  // a handle no pool entry has

// Command numbers of the table entries: (entry - table) / 4 + the table's first.
constexpr std::uint16_t kVehicleFlagTest = 0x015E;   // 0x689740
// Neighbouring numbers are four bytes apart in the table: 871 - 852 = 19 entries, and 0x68A1D0 +
// 19 * 4 = 0x68A21C.
constexpr std::uint16_t kChaseStart = 852;          // 0x68A1D0
constexpr std::uint16_t kChaseStop = 853;           // 0x68A1D4
constexpr std::uint16_t kChaseRemoval = 1034;       // 0x6D758C
constexpr std::uint16_t kTextCall = 871;            // 0x68A21C
constexpr std::uint16_t kSkipCounterSet = 875;      // 0x68A22C
constexpr std::uint16_t kHostValueTest = 966;       // 0x68A060
constexpr std::uint16_t kCharacterIntoVehicle = 1072;  // 0x6D7624
constexpr std::uint16_t kOccupantQuery = 1074;      // 0x6D762C

// Adds to the started host a way to run one command and check what is common to them, so that each
// test states just its own parameters and effects.
class Commands : public StartedHostTest {
protected:
    void SetUp() override {
        StartedHostTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, and host_ may then
        // be null.
        if (HasFatalFailure()) return;
        host_->set_local_matrix_attached(true);
    }

    // Runs the command and checks what every body must do: the frame check
    // passes, AL is 0 (a case of its own ran).
    emu::CommandResult run(std::uint16_t command, const std::vector<ScriptArg>& args) {
        // Dropping earlier calls first lets a test expect exact call counts after each run, even
        // inside a loop over cases.
        host_->clear_calls();
        emu::CommandResult r = host_->run_command(command, args);
        EXPECT_TRUE(r.ok()) << r.describe();
        EXPECT_EQ(r.al, 0) << "the body's own result";
        // Integer division picks the numbers 800 to 899, here 852, 853, 871 and 875; those must
        // release the local matrix exactly once.
        if (command / 100 == 8) {
            EXPECT_EQ(r.local_matrix_releases, 1u);
        }
        return r;
    }
    // The count is not reset by run(), so a caller compares the values before and after. A routine
    // with no entry in the map counts as zero.
    std::uint64_t routine_calls(const std::string& name) {
        auto it = p().host_routine_calls().find(name);
        return it == p().host_routine_calls().end() ? 0 : it->second;
    }

};

TEST_P(Commands, EveryEntryLeadsIntoSoundgate) {
    for (std::uint32_t entry : {0x689740u, 0x68A1D0u, 0x68A1D4u, 0x6D758Cu, 0x68A21Cu, 0x68A22Cu, 0x68A060u, 0x6D7624u,
                                0x6D762Cu})
        EXPECT_TRUE(sg_->inside(p().read_u32(sg_->at(entry)))) << std::hex << entry;
    // Ties the command numbers to the table addresses: the slot the dispatcher uses for a number
    // must be the very entry checked above.
    EXPECT_EQ(host_->dispatch_slot(kVehicleFlagTest), sg_->at(0x689740));
    EXPECT_EQ(host_->dispatch_slot(kChaseStart), sg_->at(0x68A1D0));
    EXPECT_EQ(host_->dispatch_slot(kOccupantQuery), sg_->at(0x6D762C));
}

TEST_P(Commands, VehicleFlagTestLooksAtOneByte) {
    const std::uint32_t handle = host_->add_entity(EntityKind::Vehicle);
    const std::uint32_t vehicle = host_->entity(EntityKind::Vehicle, handle);
    // Little-endian order puts bits 8 to 15 of the word at +0x5C5: 0xFFFF00FF is stored as FF 00
    // FF FF, so the tested byte is 0, while 0x00000100 makes it 1.
    struct Case {
        std::uint32_t handle;
        std::uint32_t word_at_5C4;  // the byte at +0x5C5 is its second byte
        bool expected;
    } cases[] = {
        {handle, 0x00000000, true},
        {handle, 0xFFFF00FF, true},   // neighbours set, the byte itself 0
        {handle, 0x00000100, false},
        {kUnresolvable, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word_at_5C4);
        // The write goes to the real vehicle even for the unresolvable handle. Its byte is then 0,
        // which would give true, so the expected false can come from the handle alone.
        p().write_u32(vehicle + 0x5C4, c.word_at_5C4);
        const emu::CommandResult r = run(kVehicleFlagTest, {ScriptArg::i32(static_cast<std::int32_t>(c.handle))});
        ASSERT_TRUE(r.condition.has_value());
        EXPECT_EQ(*r.condition, c.expected);
        // One 32-bit parameter takes five script bytes, a type byte and four of value; the body
        // must consume it in every case, resolved or not.
        EXPECT_EQ(r.position, r.position_after_opcode + 5);
    }
}

TEST_P(Commands, HostValueTestComparesTheWholeWord) {
    p().write_u32(sg_->at(0xA0D9AC), 0x12345678);
    // 0x78 equals the low byte of the stored word and 0x12345679 differs from it in one bit, so a
    // comparison of fewer bytes or a looser one would be noticed.
    for (auto [value, expected] : {std::pair{0x12345678, true}, {0x12345679, false}, {0x78, false}}) {
        const emu::CommandResult r = run(kHostValueTest, {ScriptArg::i32(value)});
        ASSERT_TRUE(r.condition.has_value());
        EXPECT_EQ(*r.condition, expected) << value;
        EXPECT_EQ(r.position, r.position_after_opcode + 5);
    }
}

TEST_P(Commands, TextCallReadsTheKeyAndEightParameters) {
    // A recognisable result for the key lookup, so that it can be found again among the arguments
    // of the second call.
    host_->set_result(0x584F30, 0x00ABC000);
    // The last parameter counts by its low byte: 0x100 is nonzero as a word but must give flag 0.
    for (auto [p7, flag] : {std::pair{1, 1u}, {0x100, 0u}, {0, 0u}}) {
        const emu::CommandResult r =
            run(kTextCall, {ScriptArg::key("ABCDEFGH"), ScriptArg::i32(-7), ScriptArg::i32(11), ScriptArg::i32(0x12345),
                            ScriptArg::i32(13), ScriptArg::i32(14), ScriptArg::i32(15), ScriptArg::i32(16),
                            ScriptArg::i32(p7)});
        const auto keys = host_->calls_to(0x584F30);
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(keys[0].ecx, sg_->at(0x94B220));
        // The lookup gets a pointer into the script itself, where the key starts right after the
        // opcode, and not a copy elsewhere.
        EXPECT_EQ(keys[0].args[0], host_->script_space() + r.position_after_opcode);
        EXPECT_EQ(p().read_string(keys[0].args[0], 8), "ABCDEFGH");
        const auto shows = host_->calls_to(0x429B60);
        ASSERT_EQ(shows.size(), 1u);
        // -7 arrives as 0xFFFFFFF9, 0x12345 is cut to its low 16 bits, 0x2345, and the lookup's
        // result stands in fifth place, between the parameters 13 and 14. The closing 1 comes from
        // the body, not from the script.
        const std::vector<std::uint32_t> expected{0xFFFFFFF9, 11, 0x2345, 13, 0x00ABC000, 14, 15, 16, flag, 1};
        EXPECT_EQ(shows[0].args, expected);
        // The key is eight bare bytes with no type byte, and each of the eight numbers takes five,
        // so the position moves on by 48.
        EXPECT_EQ(r.position, r.position_after_opcode + 8 + 8 * 5);
    }
}

TEST_P(Commands, CharacterIntoVehicle) {
    const std::uint32_t vh = host_->add_entity(EntityKind::Vehicle);
    const std::uint32_t ch = host_->add_entity(EntityKind::Character);
    const std::uint32_t v = host_->entity(EntityKind::Vehicle, vh);
    const std::uint32_t c = host_->entity(EntityKind::Character, ch);
    // Seat -1 selects the routine that takes just the character; seats 0 and up go to the other
    // one together with their number. The state routine is expected for state 11 and not for state
    // 3, whichever seat is asked for.
    struct Case {
        std::int32_t seat;
        std::uint32_t state;  // at C + 0x244
        std::uint32_t seating_routine;
        std::vector<std::uint32_t> seating_args;
        bool state_routine;
    } cases[] = {
        {-1, 11, 0x5B8E60, {c}, true},
        {0, 3, 0x5B8D50, {c, 0}, false},
        {2, 11, 0x5B8D50, {c, 2}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.seat);
        // The same character serves all cases, so the fields the command writes are put back
        // first; otherwise a later case could pass on what an earlier one left.
        p().write_u32(c + 0x3A8, 0);
        p().write_u8(c + 0x3AC, 0);
        p().write_u32(c + 0x244, k.state);
        // All four low bits are set so that the later check for 0x0E shows that bit 0 alone is
        // cleared and its neighbours are kept.
        p().write_u8(c + 0x51, 0x0F);
        const emu::CommandResult r = run(kCharacterIntoVehicle, {ScriptArg::i32(static_cast<std::int32_t>(ch)),
                                                                 ScriptArg::i32(static_cast<std::int32_t>(vh)),
                                                                 ScriptArg::i8(static_cast<std::int8_t>(k.seat))});
        const auto seating = host_->calls_to(k.seating_routine);
        ASSERT_EQ(seating.size(), 1u);
        EXPECT_EQ(seating[0].ecx, v);
        EXPECT_EQ(seating[0].args, k.seating_args);
        // Asks for the seating routine that was not chosen, so a body calling both would fail.
        EXPECT_TRUE(host_->calls_to(k.seating_routine == 0x5B8E60 ? 0x5B8D50 : 0x5B8E60).empty());
        EXPECT_EQ(p().read_u32(c + 0x3A8), v);
        const auto reference = host_->calls_to(0x4C6AC0);
        ASSERT_EQ(reference.size(), 1u);
        EXPECT_EQ(reference[0].ecx, v);
        // The argument is the address of the character's vehicle field, not the vehicle, which
        // goes in ECX.
        EXPECT_EQ(reference[0].args, std::vector<std::uint32_t>{c + 0x3A8});
        EXPECT_EQ(p().read_u8(c + 0x3AC), 1);
        const auto state = host_->calls_to(0x4F7920);
        EXPECT_EQ(state.size(), k.state_routine ? 1u : 0u);
        if (!state.empty()) {
            EXPECT_EQ(state[0].ecx, c);
        }
        EXPECT_EQ(p().read_u8(c + 0x51), 0x0E);
        const auto enters = host_->calls_to(0x512520);
        ASSERT_EQ(enters.size(), 1u);
        EXPECT_EQ(enters[0].ecx, c);
        EXPECT_EQ(enters[0].args, (std::vector<std::uint32_t>{v, 0}));
        // The seat is an 8-bit parameter of two bytes, type and value, after two handles of five:
        // 12 bytes in all.
        EXPECT_EQ(r.position, r.position_after_opcode + 5 + 5 + 2);
    }
}

TEST_P(Commands, CharacterIntoVehicleWithAnUnresolvedHandleDoesNothing) {
    const std::uint32_t vh = host_->add_entity(EntityKind::Vehicle);
    const std::uint32_t ch = host_->add_entity(EntityKind::Character);
    const std::uint32_t c = host_->entity(EntityKind::Character, ch);
    // Each handle is broken in turn while the other stays good, so a body that checked just one of
    // them would call a host routine in one of the two passes.
    for (auto [character, vehicle] : {std::pair{kUnresolvable, vh}, {ch, kUnresolvable}}) {
        const emu::CommandResult r = run(kCharacterIntoVehicle, {ScriptArg::i32(static_cast<std::int32_t>(character)),
                                                                 ScriptArg::i32(static_cast<std::int32_t>(vehicle)),
                                                                 ScriptArg::i8(1)});
        for (std::uint32_t routine : {0x5B8E60u, 0x5B8D50u, 0x4C6AC0u, 0x4F7920u, 0x512520u})
            EXPECT_TRUE(host_->calls_to(routine).empty()) << std::hex << routine;
        EXPECT_EQ(p().read_u32(c + 0x3A8), 0u);
        // Doing nothing still means reading all three parameters; otherwise the interpreter would
        // take the rest of them for the next opcode.
        EXPECT_EQ(r.position, r.position_after_opcode + 5 + 5 + 2);
    }
}

TEST_P(Commands, OccupantQuery) {
    const std::uint32_t vh = host_->add_entity(EntityKind::Vehicle);
    const std::uint32_t ch = host_->add_entity(EntityKind::Character);
    const std::uint32_t v = host_->entity(EntityKind::Vehicle, vh);
    const std::uint32_t c = host_->entity(EntityKind::Character, ch);
    p().write_u32(v + 0x1AC + 4 * 2, c);
    p().write_u32(v + 0x1AC + 4 * 7, c);
    // This word and the next hold a valid character on purpose: a body that read past seat 7 would
    // return its handle instead of 0xFFFFFFFF. Seat 8 would be the word at 0x1AC + 0x20 = 0x1CC.
    p().write_u32(v + 0x1AC + 4 * 8, c);  // past the eight seats
    p().write_u32(v + 0x1AC + 4 * 9, c);  // the occupant count's word
    struct Case {
        std::uint32_t vehicle;
        std::int32_t seat;
        std::uint32_t expected;
        // Whether a character pointer was found and had to be turned into a handle; an empty seat,
        // a seat out of range or a bad vehicle must not get that far.
        bool asks_pool;
    } cases[] = {
        {vh, 2, ch, true},
        {vh, 0x102, ch, true},  // the low byte
        {vh, 7, ch, true},      // the last of the eight seats
        {vh, 1, 0xFFFFFFFF, false},
        {vh, 8, 0xFFFFFFFF, false},
        {vh, 9, 0xFFFFFFFF, false},
        {vh, 0xFF, 0xFFFFFFFF, false},
        {kUnresolvable, 2, 0xFFFFFFFF, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.seat);
        // The counter runs on through the cases, so each one is judged by its difference.
        const std::uint64_t before = routine_calls("character handle");
        const emu::CommandResult r = run(kOccupantQuery, {ScriptArg::i32(static_cast<std::int32_t>(k.vehicle)),
                                                          ScriptArg::i32(k.seat), ScriptArg::global(0x200)});
        ASSERT_EQ(r.results.size(), 1u);
        EXPECT_EQ(r.results[0].first, host_->script_space() + 0x200);
        EXPECT_EQ(r.results[0].second, k.expected);
        EXPECT_EQ(host_->global(0x200), k.expected);
        EXPECT_EQ(routine_calls("character handle") - before, k.asks_pool ? 1u : 0u);
        // A global variable as destination takes three bytes, a type and a 16-bit offset, after
        // the two five-byte parameters.
        EXPECT_EQ(r.position, r.position_after_opcode + 5 + 5 + 3);
    }
}

// The filtered host calls at 0x608CD9 and 0x451746 (5 bytes each), with the
// caller's object in ECX.
emu::RunResult run_filtered_call(Soundgate& sg, std::uint32_t site, std::uint32_t object) {
    // Starts on the call instruction and stops at the one after it. The registers get distinct
    // values and carry, zero and overflow are set, so that a change made by the filter shows up in
    // the result.
    emu::Process::SiteRun run;
    run.start = sg.at(site);
    run.stop_at = {sg.at(site + 5)};
    run.registers = {0xEAEAEAEA, object, 0x0D0D0D0D, 0x0B0B0B0B, 0, 0x0BB00BB0, 0x05050505, 0x0D1D1D1D, 0,
                     0x202 | 0x001 | 0x040 | 0x800};
    run.stack = std::vector<std::uint32_t>(4, 0x5A5A5A5A);
    run.fpu = {0.5};
    return sg.process().run_site(run);
}

// The switch counts by its low byte: what the next six filtered calls then do.
TEST_P(Commands, SkipCounterSetTakesTheLowByteOfItsSwitch) {
    // Types of different widths are mixed because the low byte decides in each: -128 as a byte is
    // 0x80 and counts as on, 0x0A00 as a word ends in 00 and counts as off.
    struct Case {
        ScriptArg the_switch;
        int swallowed;
    } cases[] = {
        {ScriptArg::i32(1), 4},           {ScriptArg::i32(0x100), 0}, {ScriptArg::i32(0), 0},
        {ScriptArg::i32(-1), 4},          {ScriptArg::i8(-128), 4},   {ScriptArg::i32(0x7FFFFF00), 0},
        {ScriptArg::i16(0x0A00), 0},      {ScriptArg::i16(0x00FF), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.the_switch.value);
        const emu::CommandResult r = run(kSkipCounterSet, {c.the_switch});
        // The parameter's size depends on its type, so the expected position comes from its own
        // encoding.
        EXPECT_EQ(r.position, r.position_after_opcode + c.the_switch.encode().size());
        host_->clear_calls();
        // Six calls outlast the four that can be swallowed, so no count is left over for the next
        // case.
        for (int n = 0; n < 6; ++n) {
            const emu::RunResult call = run_filtered_call(*sg_, 0x608CD9, 0x7200 + n);
            ASSERT_EQ(call.status, emu::RunStatus::Stopped) << call.describe();
            // Calls add up within the case: with four swallowed, n = 4 expects 1 and n = 5 expects
            // 2; with none swallowed, n = 0 already expects 1.
            EXPECT_EQ(host_->calls_to(0x42B730).size(), static_cast<std::size_t>(n < c.swallowed ? 0 : n + 1 - c.swallowed))
                << "call " << n;
        }
    }
}

TEST_P(Commands, SkipFilterSwallowsFourCallsAtEitherSite) {
    for (std::uint32_t site : {0x608CD9u, 0x451746u}) {
        SCOPED_TRACE(site);
        // Pairing each site with itself and with the other shows that both draw on one shared
        // count, whichever comes first.
        for (std::uint32_t other : {0x608CD9u, 0x451746u}) {
            run(kSkipCounterSet, {ScriptArg::i8(1)});
            host_->clear_calls();
            // Four swallowed (alternating sites), the fifth passes.
            for (int n = 0; n < 5; ++n) {
                // Even calls use site, so the fifth one, n = 4, is made there, which is why its
                // return address is site + 5.
                const emu::RunResult r = run_filtered_call(*sg_, n % 2 == 0 ? site : other, 0x7000 + n);
                ASSERT_EQ(r.status, emu::RunStatus::Stopped) << r.describe();
                const auto passed = host_->calls_to(0x42B730);
                if (n < 4) {
                    EXPECT_TRUE(passed.empty()) << n;
                    EXPECT_EQ(r.registers.eax, 0xEAEAEAEAu);
                    // The mask 0x8D5 selects the six arithmetic flags; 0x841 is the carry, zero
                    // and overflow set at the start, so the filter's own counting must not show.
                    EXPECT_EQ(r.registers.eflags & 0x8D5u, 0x841u);
                } else {
                    ASSERT_EQ(passed.size(), 1u);
                    EXPECT_EQ(passed[0].ecx, 0x7004u);
                    EXPECT_EQ(passed[0].return_address, sg_->at(site + 5)) << "called by the host's own call";
                }
                EXPECT_EQ(r.registers.ecx, 0x7000u + n);
                // Four words were put on the stack, so ESP 16 below the top means that the call,
                // swallowed or passed, left it balanced.
                EXPECT_EQ(r.registers.esp, p().stack_top() - 16);
                EXPECT_EQ(r.fpu, std::vector<double>{0.5});
            }
        }
        // A zero switch cancels what is left of the count.
        run(kSkipCounterSet, {ScriptArg::i32(7)});
        host_->clear_calls();
        run_filtered_call(*sg_, site, 0x7100);
        // One call has been used up after the switch 7, leaving three to swallow; 0x300 must end
        // them. This run also clears the call record, so the single call expected below is the
        // next one.
        run(kSkipCounterSet, {ScriptArg::i32(0x300)});  // low byte 0
        host_->set_result(0x42B730, 0x1234);
        const emu::RunResult r = run_filtered_call(*sg_, site, 0x7101);
        EXPECT_EQ(host_->calls_to(0x42B730).size(), 1u);
        EXPECT_EQ(r.registers.eax, 0x1234u) << "the routine's result";
        host_->set_result(0x42B730, 0);
    }
}

// Runs the six bytes at the hook: ECX must be stored at EAX + 0x170, then the first routine gets
// the host's value 0x55 and its result 0x66 is handed to the second.
TEST_P(Commands, LoadingGroupHook) {
    const std::uint32_t object = p().heap_alloc(0x200);
    p().write_u32(sg_->at(0xA0D9AC), 0x55);
    host_->set_result(0x4A6D90, 0x66);
    emu::Process::SiteRun run;
    run.start = sg_->at(0x42B4AD);
    run.stop_at = {sg_->at(0x42B4B3)};
    run.registers = {object, 0x0C0C0C0C, 0x0D0D0D0D, 0x0B0B0B0B, 0, 0x0BB00BB0, 0x05050505, 0x0D1D1D1D, 0,
                     0x202 | 0x080 | 0x004};
    run.stack = std::vector<std::uint32_t>(4, 0x5A5A5A5A);
    run.fpu = {0.75};
    host_->clear_calls();
    const emu::RunResult r = p().run_site(run);
    ASSERT_EQ(r.status, emu::RunStatus::Stopped) << r.describe();
    EXPECT_EQ(p().read_u32(object + 0x170), 0x0C0C0C0Cu);
    const auto first = host_->calls_to(0x4A6D90);
    const auto second = host_->calls_to(0x4A6E80);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0].args, std::vector<std::uint32_t>{0x55});
    EXPECT_EQ(second[0].args, std::vector<std::uint32_t>{0x66});
    EXPECT_EQ(r.registers.eax, object);
    EXPECT_EQ(r.registers.ecx, 0x0C0C0C0Cu);
    EXPECT_EQ(r.registers.edx, 0x0D0D0D0Du);
    // EBX is the one general register that differs afterwards, 0x66 instead of 0x0B0B0B0B; the
    // others must come through both calls unchanged.
    EXPECT_EQ(r.registers.ebx, 0x66u) << "the last argument, popped";
    EXPECT_EQ(r.registers.ebp, 0x0BB00BB0u);
    EXPECT_EQ(r.registers.esi, 0x05050505u);
    EXPECT_EQ(r.registers.edi, 0x0D1D1D1Du);
    EXPECT_EQ(r.registers.esp, p().stack_top() - 16);
    // 0x084 is the sign and parity flags from the starting value, which must survive the calls.
    EXPECT_EQ(r.registers.eflags & 0x8D5u, 0x084u);
    EXPECT_EQ(r.fpu, std::vector<double>{0.75});
}

// Every test runs once for each release, with the release's name as suffix in place of an index.
INSTANTIATE_TEST_SUITE_P(Releases, Commands, ::testing::Values(Variant::US10, Variant::GER10),
                         [](const auto& info) { return std::string(standin::variant_name(info.param)); });

}  // namespace
}  // namespace soundgate::test
