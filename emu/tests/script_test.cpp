// The stand-in script interpreter: its dispatch routines and tables, the
// bytes the table-extending hooks rewrite, the host's own cases and default
// cases, and the frame check on blocks installed in a dispatch slot.
#include "emu/standin_host.hpp"
#include "emu/tests/test_support.hpp"

namespace emu::test {
namespace {

Process::Options variant(standin::Variant v) {
    Process::Options options;
    options.variant = v;
    return options;
}

TEST(ScriptInterpreter, TheBytesThatTableExtendingHooksRewriteAreWhereTheyBelong) {
    for (standin::Variant v : standin::kViceCityVariants) {
        SCOPED_TRACE(std::string(standin::variant_name(v)));
        Process process(variant(v));
        // Addresses are written in one layout and translated to the variant's own; offsets such as
        // + 10 are added after translation, within the same run of code.
        auto t = [&](std::uint32_t a) { return process.translate(a); };
        EXPECT_EQ(process.read_u8(t(0x453684)), 0xC9);
        // The low byte of -311 (0xFFFFFEC9) is the 0xC9 read above. Subtracting 311 makes command
        // 311 table index 0, so command 350 has index 39 and its slot at 0x6896A4 + 39 * 4 =
        // 0x689740.
        EXPECT_EQ(process.read_u32(t(0x453684)), 0u - 311u) << "add eax, -311";
        // The highest index the range check lets through: 0x58 is 88, so this table serves
        // commands 311 to 399.
        EXPECT_EQ(process.read_u8(t(0x45368A)), 0x58);
        EXPECT_EQ(process.read_u32(t(0x45368A) + 10), t(0x6896A4));
        EXPECT_EQ(process.read_u8(t(0x456E35)), 0x27);
        EXPECT_EQ(process.read_u32(t(0x456E35) + 12), t(0x689A7C));

        // The `ja near` after each range check leads to the default case, the
        // target of every table entry that no case of the host has.
        const std::uint32_t default_300 = t(0x45368B) + 6 + process.read_u32(t(0x45368B) + 2);
        EXPECT_EQ(process.read_u16(t(0x45368B)), 0x870Fu);
        EXPECT_EQ(process.read_u32(t(0x689740)), default_300);
        const std::uint32_t default_600 = t(0x456E36) + 6 + process.read_u32(t(0x456E36) + 2);
        EXPECT_EQ(process.read_u16(t(0x456E36)), 0x870Fu);
        EXPECT_EQ(process.read_u32(t(0x689A9C)), default_600);
    }
}

TEST(ScriptInterpreter, DispatchSlotsLieAtTheTableAddressesTheDllsWrite) {
    Process process(variant(standin::Variant::AUS10));
    StandInHost host(process);
    // Within one table neighbouring opcodes lie four bytes apart, as 0x03FB and 0x03FC show, but
    // the tables do not follow each other in opcode order, so no single base address would do.
    const std::pair<std::uint16_t, std::uint32_t> slots[] = {
        {0x00AC, 0x688E2C}, {0x015E, 0x689740}, {0x0178, 0x6897A8}, {0x021D, 0x689BC0}, {0x0228, 0x689BEC},
        {0x0240, 0x689C4C}, {0x0242, 0x689C54}, {0x0255, 0x689CA0}, {0x0299, 0x689A9C}, {0x029C, 0x689AA8},
        {0x02A0, 0x689AB8}, {0x02C3, 0x689908}, {0x02C5, 0x689910}, {0x02C9, 0x689920}, {0x02D9, 0x689960},
        {0x02EE, 0x6899B4}, {0x02F1, 0x6899C0}, {0x032D, 0x68A134}, {0x034A, 0x68A1A8}, {0x034C, 0x68A1B0},
        {0x03A5, 0x689FDC}, {0x03C9, 0x68A06C}, {0x03FB, 0x6D7550}, {0x03FC, 0x6D7554}, {0x041F, 0x6D75E0},
        {0x0438, 0x6D7644}, {0x044E, 0x6D7384}, {0x044F, 0x6D7388}, {0x0452, 0x6D7394},
        // command bodies of the sound-library bridge
        {0x0354, 0x68A1D0}, {0x0355, 0x68A1D4}, {0x040A, 0x6D758C}, {0x0367, 0x68A21C}, {0x036B, 0x68A22C},
        {0x03C6, 0x68A060}, {0x0430, 0x6D7624}, {0x0432, 0x6D762C}};
    for (const auto& [opcode, slot] : slots) EXPECT_EQ(host.dispatch_slot(opcode), process.translate(slot)) << std::hex << opcode;
    // Outside the tables' range checks: no slot.
    for (std::uint16_t opcode : {0x0130, 0x02B9, 0x0135}) EXPECT_EQ(host.dispatch_slot(opcode), 0u) << std::hex << opcode;
}

// Each range: its first table command is a case of the host's own, another
// command reaches the default case; both return with the range's frame.
TEST(ScriptInterpreter, HostCasesAndDefaultCasesReturnWithTheirRangesFrame) {
    // 305 lies below its table: 305 - 311 wraps to a huge unsigned index, so the range check
    // itself sends it to the default case.
    const std::pair<std::uint16_t, std::uint16_t> ranges[] = {{100, 150}, {311, 305}, {500, 550}, {657, 620},
                                                              {700, 750}, {800, 850}, {900, 950}, {1000, 1050},
                                                              {1100, 1150}};
    for (standin::Variant v : {standin::Variant::US10, standin::Variant::GER11}) {
        Process process(variant(v));
        StandInHost host(process);
        for (const auto& [host_case, other] : ranges) {
            SCOPED_TRACE("command " + std::to_string(host_case) + ", " + std::string(standin::variant_name(v)));
            // Both values are needed to show that the condition follows the parameter and is not a
            // constant.
            for (std::int32_t value : {1, 0}) {
                const CommandResult result = host.run_command(host_case, {ScriptArg::i32(value)});
                ASSERT_TRUE(result.ok()) << result.describe();
                EXPECT_EQ(result.al, 0);
                ASSERT_TRUE(result.condition.has_value());
                EXPECT_EQ(*result.condition, value != 0);
                // An i32 argument takes five bytes in the script: one for its type and four for
                // its value.
                EXPECT_EQ(result.position, result.position_after_opcode + 5);
            }
            // The default case reads no parameters and sets no condition, so the position stays
            // right behind the opcode.
            const CommandResult fallback = host.run_command(other, {});
            ASSERT_TRUE(fallback.ok()) << fallback.describe();
            EXPECT_TRUE(fallback.reached_default());
            EXPECT_FALSE(fallback.condition.has_value());
            EXPECT_EQ(fallback.position, fallback.position_after_opcode);
        }
    }
}

TEST(ScriptInterpreter, ParametersOfEveryTypeAreRead) {
    Process process;
    StandInHost host(process);
    host.set_global(0x40, 77);
    host.set_local(3, 0xFFFFFFF6);
    const std::vector<ScriptArg> args = {ScriptArg::i8(-5), ScriptArg::i16(3000), ScriptArg::f32(2.5f),
                                         ScriptArg::global(0x40), ScriptArg::local(3)};
    // The host case reads one parameter; read the others through the routine directly.
    const CommandResult result = host.run_command(100, args);
    ASSERT_TRUE(result.ok()) << result.describe();
    EXPECT_EQ(static_cast<std::int32_t>(host.parameter(0)), -5);
    // Only the i8 was consumed, a type byte and a value byte, which leaves the other four
    // arguments unread.
    EXPECT_EQ(result.position, result.position_after_opcode + 2);

    // Continue where the command stopped, so that the direct call reads the remaining four
    // arguments. The routine takes the address of the position field and a count, with the script
    // as `this`.
    process.write_u32(host.script() + StandInHost::kScriptPosition, result.position);
    const std::uint32_t read = process.translate(0x451010);
    const RunResult more = process.call(read, {host.script() + StandInHost::kScriptPosition, 4}, Convention::Thiscall,
                                        host.script());
    ASSERT_TRUE(more.ok()) << more.describe();
    // Each call fills the parameters from index 0 again, so 3000 replaces the -5 seen before.
    EXPECT_EQ(host.parameter(0), 3000u);
    EXPECT_FLOAT_EQ(process.read_f32(host.parameter_address(1)), 2.5f);
    EXPECT_EQ(host.parameter(2), 77u);
    EXPECT_EQ(static_cast<std::int32_t>(host.parameter(3)), -10);
}

// The values index the table of 32-bit addresses at the start of blocks.bin, so their order must
// match it: Good032D is 2 and is looked up at kBlockOrigin + 8.
enum class Block { Good00AC, ShortExit00AC, Good032D, WithoutRelease032D };
constexpr std::uint32_t kBlockOrigin = 0x30100000;

class InstalledBlocks : public ::testing::Test {
protected:
    void SetUp() override {
        const auto bytes = read_file(std::filesystem::path(EMU_TEST_ASM_DIR) / "blocks.bin");
        ASSERT_FALSE(bytes.empty());
        // The table entries are used as absolute addresses, so the blocks must land exactly at
        // their origin. A fatal failure in SetUp keeps googletest from running the test body.
        ASSERT_EQ(process_.virtual_alloc(kBlockOrigin, static_cast<std::uint32_t>(bytes.size()), 0x3000, kPageExecuteReadWrite),
                  kBlockOrigin);
        process_.write(kBlockOrigin, bytes);
    }
    // Needs an opcode that has a slot, since dispatch_slot gives 0 for others. A later call for
    // the same opcode replaces the earlier block.
    void install(std::uint16_t opcode, Block block) {
        process_.write_u32(host_.dispatch_slot(opcode), process_.read_u32(kBlockOrigin + 4 * static_cast<std::uint32_t>(block)));
    }
    Process process_;
    // Declared after process_ because members are constructed in declaration order and the host
    // needs a finished process.
    StandInHost host_{process_};
};

TEST_F(InstalledBlocks, ABlockInThe00ACSlotRunsAndReturnsWithTheHostsFrame) {
    install(0x00AC, Block::Good00AC);
    const CommandResult result = host_.run_command(0x00AC, {ScriptArg::i32(21), ScriptArg::global(0x20)});
    ASSERT_TRUE(result.ok()) << result.describe();
    EXPECT_EQ(result.al, 0);
    EXPECT_EQ(result.condition, std::optional<bool>(true));
    ASSERT_EQ(result.results.size(), 1u);
    // The block doubles its input, 21 to 42, and the result pairs the address written with the
    // value. Globals are addressed by byte offset from the script space.
    EXPECT_EQ(result.results[0], std::make_pair(host_.script_space() + 0x20, 42u));
    EXPECT_EQ(host_.global(0x20), 42u);
    // Five bytes for the i32 and three for the reference to the global.
    EXPECT_EQ(result.position, result.position_after_opcode + 5 + 3);
}

TEST_F(InstalledBlocks, TheFrameCheckCatchesAnExitThatPopsOneRegisterTooFew) {
    install(0x00AC, Block::ShortExit00AC);
    const CommandResult result = host_.run_command(0x00AC, {ScriptArg::i32(21), ScriptArg::global(0x20)});
    EXPECT_FALSE(result.frame_ok);
    EXPECT_NE(result.frame_error.find("EBX"), std::string::npos) << result.frame_error;
}

TEST_F(InstalledBlocks, The800RangeExitMustReleaseTheLocalObject) {
    install(0x032D, Block::Good032D);
    const CommandResult good = host_.run_command(0x032D, {ScriptArg::i32(4), ScriptArg::local(2)});
    ASSERT_TRUE(good.ok()) << good.describe();
    EXPECT_EQ(host_.local(2), 8u);

    install(0x032D, Block::WithoutRelease032D);
    const CommandResult bad = host_.run_command(0x032D, {ScriptArg::i32(4), ScriptArg::local(2)});
    // The emulated run itself ends normally; only the frame check reveals the object left behind,
    // so the two outcomes are tested separately.
    EXPECT_TRUE(bad.run.ok()) << bad.describe();
    EXPECT_FALSE(bad.frame_ok);
    EXPECT_NE(bad.frame_error.find("ESP+0x120"), std::string::npos) << bad.frame_error;
}

}  // namespace
}  // namespace emu::test
