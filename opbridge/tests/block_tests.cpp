// Fix-up arithmetic of the block builder, and the assembled block templates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "opbridge/block_template.hpp"
#include "opbridge/blocks/all_blocks.hpp"
#include "opbridge/own_symbols.hpp"

namespace opbridge {
namespace {

TEST(RelativeFixup, WritesTargetMinusBlockPlusEndOffsetBeforeTheEnd) {
    struct Case {
        std::uint32_t block, end_offset, target;
    };
    const Case cases[] = {
        {0x10000000, 13, 0x00451010},  // target below the block: negative displacement
        {0x00400000, 5, 0x00400005},   // displacement 0
        {0x00401000, 13, 0x10000000},  // target above the block
        {0xFFFFFFF0, 8, 0x00000010},   // wraps modulo 2^32
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> code(16, 0xCC);
        const RelativeFixup fixup{c.target, c.end_offset};
        ASSERT_TRUE(apply_relative_fixups(code, c.block, std::span(&fixup, 1)));
        EXPECT_EQ(load_u32(code.data() + c.end_offset - 4), c.target - (c.block + c.end_offset)) << c.end_offset;
        for (std::uint32_t i = 0; i < code.size(); ++i) {
            if (i + 4 < c.end_offset || i >= c.end_offset) {
                EXPECT_EQ(code[i], 0xCC) << "byte " << i;
            }
        }
    }
}

TEST(AbsoluteFixup, WritesLittleEndianValueAtOffset) {
    std::vector<std::uint8_t> code(8, 0);
    const AbsoluteFixup fixups[] = {{1, 0x7D7438u}, {4, 0xA1B2C3D4u}};
    ASSERT_TRUE(apply_absolute_fixups(code, fixups));
    EXPECT_EQ(code, (std::vector<std::uint8_t>{0x00, 0x38, 0x74, 0x7D, 0xD4, 0xC3, 0xB2, 0xA1}));
}

TEST(Fixups, OutsideTheBlockAreRefused) {
    std::vector<std::uint8_t> code(8, 0);
    const AbsoluteFixup absolute{5, 1};
    const RelativeFixup relative_short{0, 3};
    const RelativeFixup relative_long{0, 9};
    EXPECT_FALSE(apply_absolute_fixups(code, std::span(&absolute, 1)));
    EXPECT_FALSE(apply_relative_fixups(code, 0, std::span(&relative_short, 1)));
    EXPECT_FALSE(apply_relative_fixups(code, 0, std::span(&relative_long, 1)));
    EXPECT_EQ(code, std::vector<std::uint8_t>(8, 0));
}

TEST(ResolveFixups, TranslatesHostAddressesAndPrefersTheHooksOwnBlocks) {
    const FixupPoint points[] = {
        {FixupKind::AbsoluteHost, 1, 0x7D7438, nullptr},
        {FixupKind::RelativeHost, 10, 0x451010, nullptr},
        {FixupKind::AbsoluteOwn, 12, 0, "EatenCount"},
        {FixupKind::RelativeOwn, 20, 0, "StartRace"},
    };
    const BlockTemplate block{"Test", nullptr, 24, points, 4};
    const OwnSymbol local[] = {{"StartRace", 0x5000}};
    const OwnSymbol global[] = {{"StartRace", 0x6000}, {"EatenCount", 0x7000}};
    std::vector<AbsoluteFixup> absolute;
    std::vector<RelativeFixup> relative;
    const FixupPoint* missing = resolve_fixups(
        block, [](std::uint32_t a) { return a + 0x100; }, local, global,
        [&](AbsoluteFixup f) { absolute.push_back(f); }, [&](RelativeFixup f) { relative.push_back(f); });
    EXPECT_EQ(missing, nullptr);
    ASSERT_EQ(absolute.size(), 2u);
    EXPECT_EQ(absolute[0].offset, 1u);
    EXPECT_EQ(absolute[0].value, 0x7D7538u);
    EXPECT_EQ(absolute[1].value, 0x7000u);
    ASSERT_EQ(relative.size(), 2u);
    EXPECT_EQ(relative[0].target, 0x451110u);
    EXPECT_EQ(relative[0].end_offset, 10u);
    EXPECT_EQ(relative[1].target, 0x5000u);
}

TEST(ResolveFixups, NamesTheFirstUnknownSymbol) {
    const FixupPoint points[] = {{FixupKind::AbsoluteOwn, 0, 0, "Nowhere"}};
    const BlockTemplate block{"Test", nullptr, 4, points, 1};
    const FixupPoint* missing = resolve_fixups(
        block, [](std::uint32_t a) { return a; }, {}, {}, [](AbsoluteFixup) {}, [](RelativeFixup) {});
    ASSERT_NE(missing, nullptr);
    EXPECT_STREQ(missing->symbol, "Nowhere");
}

bool is_block_name(std::string_view name) {
    for (const BlockTemplate* block : blocks::kAllBlocks)
        if (name == block->name) return true;
    return false;
}

// Every fix-up point of every assembled block sits where the builder can
// write it: absolute points on a zero placeholder inside the block, relative
// points at the end of a 5-byte call or jump, own names known to opbridge.
TEST(BlockTemplates, FixupPointsAreWellFormed) {
    for (const BlockTemplate* block : blocks::kAllBlocks) {
        SCOPED_TRACE(block->name);
        EXPECT_GT(block->length, 0u);
        for (const FixupPoint& point : block->points()) {
            if (is_relative(point.kind)) {
                ASSERT_GE(point.offset, 5u);
                ASSERT_LE(point.offset, block->length);
                const std::uint8_t opcode = block->code[point.offset - 5];
                EXPECT_TRUE(opcode == 0xE8 || opcode == 0xE9) << "offset " << point.offset;
            } else {
                ASSERT_LE(point.offset + 4, block->length);
                EXPECT_EQ(load_u32(block->code + point.offset), 0u) << "offset " << point.offset;
            }
            if (point.kind == FixupKind::AbsoluteHost || point.kind == FixupKind::RelativeHost) {
                EXPECT_GE(point.host_address, 0x400000u);
                EXPECT_LT(point.host_address, 0xA11000u);
            } else {
                const std::string_view name = point.symbol;
                const bool global = std::find(kGlobalSymbolNames.begin(), kGlobalSymbolNames.end(), name) !=
                                    kGlobalSymbolNames.end();
                const bool hook_block = std::find(kHookBlockNames.begin(), kHookBlockNames.end(), name) !=
                                        kHookBlockNames.end();
                EXPECT_TRUE(global || hook_block) << name;
                if (hook_block) {
                    EXPECT_TRUE(is_block_name(name)) << name;
                    EXPECT_NE(name, block->name) << "a block that calls itself through a fix-up";
                }
            }
        }
    }
}

// The opcode cases all leave through an exit sequence that ends in `ret 4`;
// routines called by other blocks or the host end in a plain return or a
// jump onwards.
TEST(BlockTemplates, OpcodeCasesReturnRemovingOneArgument) {
    for (const BlockTemplate* block : blocks::kAllBlocks) {
        const std::string name = block->name;
        const bool opcode_case = name.rfind("Opcode", 0) == 0 && name.find("Aux") == std::string::npos;
        if (!opcode_case) continue;
        SCOPED_TRACE(name);
        ASSERT_GE(block->length, 3u);
        const std::uint8_t* end = block->code + block->length - 3;
        EXPECT_EQ(end[0], 0xC2);
        EXPECT_EQ(end[1], 0x04);
        EXPECT_EQ(end[2], 0x00);
    }
}

}  // namespace
}  // namespace opbridge
