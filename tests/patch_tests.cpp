/*
 * Checks the arithmetic and the byte encoding behind patches to 32-bit x86 code. Branch cases run
 * through the displacement and its inverse, then through the jump and call encoders, which must
 * store that same displacement. The remaining tests cover plain values of 1, 2 or 4 bytes and the
 * NOPs that fill up a replaced stretch of code.
 */
#include <gtest/gtest.h>

#include "common/patch.hpp"

namespace {

using quayside::HostAddress;

struct BranchCase {
    HostAddress site;
    HostAddress target;
    std::int32_t displacement;
};

class RelativeBranchTest : public testing::TestWithParam<BranchCase> {};

TEST_P(RelativeBranchTest, DisplacementIsTargetMinusEndOfInstruction) {
    const BranchCase c = GetParam();
    // The instruction is 5 bytes long, so the displacement is target - (site + 5); the second
    // check inverts it and must give the target back.
    EXPECT_EQ(quayside::relative_displacement(c.site, c.target), c.displacement);
    EXPECT_EQ(quayside::relative_target(c.site, c.displacement), c.target);
}

TEST_P(RelativeBranchTest, JumpAndCallEncodeOpcodeAndLittleEndianDisplacement) {
    const BranchCase c = GetParam();
    const auto jump = quayside::encode_relative_jump(c.site, c.target);
    const auto call = quayside::encode_relative_call(c.site, c.target);
    EXPECT_EQ(jump[0], 0xE9);
    EXPECT_EQ(call[0], 0xE8);
    // Unsigned, so that the shifts pick out the two's complement bytes: -5 is 0xFFFFFFFB and is
    // stored as FB FF FF FF.
    const auto disp = static_cast<std::uint32_t>(c.displacement);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(jump[1 + i], static_cast<std::uint8_t>(disp >> (8 * i)));
        EXPECT_EQ(call[1 + i], jump[1 + i]);
    }
}

// The last case relies on arithmetic modulo 2^32: the instruction ends at 0xFFFFFFF5, and 0x10 -
// 0xFFFFFFF5 wraps to 0x1B.
INSTANTIATE_TEST_SUITE_P(Displacements, RelativeBranchTest,
                         testing::Values(BranchCase{0x453684, 0x10001000, 0x10001000 - 0x453689},
                                         // backwards: a hook below its site
                                         BranchCase{0x10001000, 0x453684, 0x453684 - 0x10001005},
                                         // a branch to the next instruction
                                         BranchCase{0x4C0309, 0x4C030E, 0},
                                         // to itself: -5
                                         BranchCase{0x401000, 0x401000, -5},
                                         // wrapping across the top of the address space
                                         BranchCase{0xFFFFFFF0, 0x00000010, 0x1B}));

// Here the caller passes the end itself and no 5 is added, which suits a field that is not the
// tail of a plain 5-byte branch.
TEST(DisplacementFromEnd, CountsFromTheGivenEnd) {
    // A block whose relative field ends 13 bytes after the block start.
    EXPECT_EQ(quayside::displacement_from_end(0x2000 + 13, 0x451010), 0x451010 - 0x200D);
    EXPECT_EQ(quayside::displacement_from_end(0x451010, 0x2000), -0x44F010);
}

struct WidthCase {
    std::uint8_t width;
    std::uint32_t value;
    std::vector<std::uint8_t> bytes;
};

TEST(PatchBytes, WidthsWriteTheLowBytesLittleEndian) {
    const WidthCase cases[] = {
        {1, 0x12345678, {0x78}},
        {2, 0x12345678, {0x78, 0x56}},
        {4, 0x12345678, {0x78, 0x56, 0x34, 0x12}},
        {1, 300, {0x2C}},  // only the low byte of an out-of-range value
        {4, 0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const WidthCase& c : cases) {
        // The cast matters: a std::uint8_t would be streamed as a character, not as a number.
        SCOPED_TRACE(testing::Message() << "width " << int(c.width) << " value " << c.value);
        EXPECT_EQ(quayside::patch_bytes({0x401000, c.width, c.value}), c.bytes);
        // Decoding gives back only the bits that fit: 300 at width 1 returns 300 & 0xFF = 44.
        // Width 4 has its own mask because shifting a 32-bit value by 32 is undefined.
        EXPECT_EQ(quayside::decode_le(c.bytes.data(), c.width), c.value & (c.width == 4 ? ~0u : (1u << (8 * c.width)) - 1));
    }
}

TEST(PatchWidths, OnlyOneTwoAndFourAreWidths) {
    for (unsigned width = 0; width <= 8; ++width)
        EXPECT_EQ(quayside::is_patch_width(width), width == 1 || width == 2 || width == 4) << width;
}

TEST(BranchWithFill, PadsWithNopsUpToTheReplacedLength) {
    const auto bytes = quayside::encode_branch_with_fill(quayside::kJumpOpcode, 0x428E76, 0x10002000, 8);
    // Must stop the test on a wrong size, as the lines below index into the bytes. The branch
    // takes 5 of the 8, leaving 3 NOPs, and its displacement still counts from 0x428E76 + 5, not
    // from the end of the fill.
    ASSERT_EQ(bytes.size(), 8u);
    EXPECT_EQ(bytes[0], 0xE9);
    EXPECT_EQ(quayside::decode_le(bytes.data() + 1, 4), static_cast<std::uint32_t>(0x10002000 - 0x428E7B));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 5, bytes.end()), std::vector<std::uint8_t>(3, 0x90));
    // A replaced length of exactly 5 leaves no room for fill.
    EXPECT_EQ(quayside::encode_branch_with_fill(quayside::kCallOpcode, 0x1000, 0x2000, 5).size(), 5u);
    EXPECT_EQ(quayside::fill_bytes({0x401000, 4}), std::vector<std::uint8_t>(4, 0x90));
}

}  // namespace
