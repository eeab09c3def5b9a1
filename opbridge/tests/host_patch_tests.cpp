// The enlarged dispatch tables and the taken-over host routines.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "opbridge/host_patches.hpp"

namespace opbridge {
namespace {

// Checks, on plain byte arrays and vectors without an emulated host, the calculations behind the
// host patches. The default case is read from the jump after a range check and then fills the gaps
// of an enlarged dispatch table, while the host's own entries move to their new indexes. The
// constants for the two extended ranges are checked against the opcode numbers they follow from.
// The last test writes a jump over the start of a routine and takes it back.
TEST(DefaultCase, FollowsTheConditionalJumpAfterTheRangeCheck) {
    // ja near +0x120 at 0x45368B
    const std::uint8_t near_jump[] = {0x0F, 0x87, 0x20, 0x01, 0x00, 0x00};
    // The displacement counts from the end of the six-byte jump: 0x45368B + 6 + 0x120 = 0x4537B1.
    EXPECT_EQ(default_case_after_range_check(near_jump, 0x45368B), 0x45368Bu + 6 + 0x120);
    // ja near backwards
    const std::uint8_t near_back[] = {0x0F, 0x87, 0xF0, 0xFF, 0xFF, 0xFF};
    // The displacement is signed: F0 FF FF FF is -16, so the target is 0x456E2C.
    EXPECT_EQ(default_case_after_range_check(near_back, 0x456E36), 0x456E36u + 6 - 0x10);
    // ja short -2
    const std::uint8_t short_jump[] = {0x77, 0xFE};
    // A short jump is two bytes long, so -2 leads back to the jump itself.
    EXPECT_EQ(default_case_after_range_check(short_jump, 0x1000), 0x1000u);
    // anything else is not a range check this hook understands
    const std::uint8_t other[] = {0xFF, 0x24, 0x85, 0x00, 0x00, 0x00};
    EXPECT_FALSE(default_case_after_range_check(other, 0x1000).has_value());
    // Three bytes of a six-byte jump: the opcode matches, but the displacement is incomplete, so
    // there must be no result.
    EXPECT_FALSE(default_case_after_range_check(std::span(near_jump, 3), 0x1000).has_value());
}

// Each entry gets a different value, entry 3 for instance 0x450030, so an entry copied to the
// wrong index is noticed.
std::vector<std::uint32_t> host_entries(std::uint32_t count) {
    std::vector<std::uint32_t> entries(count);
    for (std::uint32_t i = 0; i < count; ++i) entries[i] = 0x450000 + 0x10 * i;
    return entries;
}

TEST(ExtendedTable, Range300KeepsTheHostsEntriesFromOpcode311) {
    const TableExtension& e = kTable300;
    const auto host = host_entries(e.host_entries);
    const std::uint32_t default_case = 0x4599AA;
    const auto table = extended_table(host, e.first_host_entry, e.entries, default_case);
    ASSERT_EQ(table.size(), 100u);
    for (std::uint32_t opcode = 300; opcode <= 310; ++opcode) EXPECT_EQ(table[opcode - 300], default_case) << opcode;
    // Opcode 311 was index 0 in the host's table and is index 11 here. The 11 added entries and
    // the host's 89 make up the 100.
    for (std::uint32_t opcode = 311; opcode <= 399; ++opcode) EXPECT_EQ(table[opcode - 300], host[opcode - 311]) << opcode;
    EXPECT_EQ(e.hooked_entry, 0x130u - 300);
    // 300 after subtraction: the low byte of -300 replaces that of -311, at 0x453684
    EXPECT_EQ(e.base.address, 0x453684u);
    // -300 is 0xFFFFFED4 and -311 is 0xFFFFFEC9. They differ only in the low byte, so changing one
    // byte is enough.
    EXPECT_EQ(e.base.extended, 0xD4);
    EXPECT_EQ(e.base.host, 0xC9);
    // the compare at 0x45368A: highest index 88 becomes 99
    EXPECT_EQ(e.check.address, 0x45368Au);
    // The compare holds the highest valid index, one less than the number of entries. It has to
    // grow with the table, or the added indexes at its end would still go to the default case.
    EXPECT_EQ(e.check.extended, 99);
    EXPECT_EQ(e.check.host, 88);
    EXPECT_EQ(e.host_table, 0x6896A4u);
    EXPECT_EQ(e.host_entries, 89u);
}

TEST(ExtendedTable, Range657GrowsTo699) {
    const TableExtension& e = kTable657;
    const auto host = host_entries(e.host_entries);
    const auto table = extended_table(host, e.first_host_entry, e.entries, 0x4A0000);
    ASSERT_EQ(table.size(), 43u);
    for (std::uint32_t opcode = 657; opcode <= 696; ++opcode) EXPECT_EQ(table[opcode - 657], host[opcode - 657]);
    EXPECT_EQ(table[698 - 657], 0x4A0000u);
    EXPECT_EQ(table[699 - 657], 0x4A0000u);
    // 0x2B9 is 697, so its index is 40, the first one past the host's 40 entries.
    EXPECT_EQ(e.hooked_entry, 0x2B9u - 657);
    // the compare at 0x456E35: highest index 39 becomes 42
    EXPECT_EQ(e.check.address, 0x456E35u);
    EXPECT_EQ(e.check.extended, 42);
    EXPECT_EQ(e.check.host, 39);
    EXPECT_EQ(e.host_table, 0x689A7Cu);
    EXPECT_EQ(e.host_entries, 40u);
    // This range still starts at 657, so there is no subtraction to change, and the address 0
    // stands for that.
    EXPECT_EQ(e.base.address, 0u);
}

TEST(TakeOverStub, JumpsToTheBlockAndGivingBackRestoresTheRoutine) {
    const std::uint32_t routine = 0x43E4A0;
    // One block lies above the routine and one below. For the lower one the difference wraps
    // around in 32 bits: 0x401000 - 0x43E4A5 gives 0xFFFC2B5B, a jump backwards.
    for (std::uint32_t block : {0x20010000u, 0x00401000u}) {
        std::array<std::uint8_t, kTakeOverLength> bytes{};
        bytes.fill(0);
        bytes[0] = 0xC3;
        bytes[4] = 0x5A;
        const auto before = bytes;
        TakenOverRoutine taken;
        taken.take_over(bytes.data(), routine, block);
        EXPECT_EQ(bytes[0], 0xE9);
        // E9 takes its displacement from the end of the five-byte jump, hence routine + 5.
        EXPECT_EQ(quayside::decode_le(bytes.data() + 1, 4), block - (routine + 5));
        // The jump fills bytes 0 to 4, so byte 5 must be left as it was.
        EXPECT_EQ(bytes[5], 0x00);
        EXPECT_EQ(taken.routine, routine);
        taken.give_back(bytes.data());
        // C3 00 00 00, and the fifth byte as it was before the jump
        EXPECT_EQ(bytes, before);
        EXPECT_EQ(taken.routine, 0u);
    }
}

}  // namespace
}  // namespace opbridge
