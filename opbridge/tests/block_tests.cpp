// The assembled block templates of opbridge.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "opbridge/blocks.hpp"

namespace opbridge {
namespace {

using quayside::CodeFixup;
using quayside::CodeTemplate;
using quayside::FixupKind;
using quayside::FixupTarget;

// Every relative fix-up of a block is the displacement of a 5-byte call or
// jump or a 6-byte conditional jump; host addresses lie in the host image;
// no block reaches itself through a fix-up.
TEST(BlockTemplates, FixupsAreBranchesAndHostAddresses) {
    for (const CodeTemplate& block : blocks::kTemplates) {
        SCOPED_TRACE(block.name);
        EXPECT_GT(block.size, 0u);
        for (const CodeFixup& fixup : block.fixup_list()) {
            ASSERT_EQ(fixup.width, 4u) << "offset " << fixup.offset;
            ASSERT_LE(fixup.offset + 4u, block.size);
            if (fixup.kind == FixupKind::Relative) {
                ASSERT_GE(fixup.offset, 1u);
                const std::uint8_t opcode = block.bytes[fixup.offset - 1];
                const bool branch = opcode == 0xE8 || opcode == 0xE9 ||
                                    (fixup.offset >= 2 && block.bytes[fixup.offset - 2] == 0x0F && (opcode & 0xF0) == 0x80);
                EXPECT_TRUE(branch) << "offset " << fixup.offset;
                EXPECT_EQ(fixup.addend, 0) << "offset " << fixup.offset;
            }
            if (fixup.target_kind == FixupTarget::Host) {
                EXPECT_GE(fixup.target, 0x400000u);
                EXPECT_LT(fixup.target, 0xA11000u);
            }
            if (fixup.target_kind == FixupTarget::Template) {
                EXPECT_STRNE(blocks::kTemplates[fixup.target].name, block.name) << "a block that calls itself";
            }
        }
    }
}

// The opcode cases all leave through an exit sequence that ends in `ret 4`;
// routines called by other blocks or the host end in a plain return or a
// jump onwards.
TEST(BlockTemplates, OpcodeCasesReturnRemovingOneArgument) {
    for (const CodeTemplate& block : blocks::kTemplates) {
        const std::string name = block.name;
        const bool opcode_case = name.rfind("Opcode", 0) == 0 && name.find("Aux") == std::string::npos;
        if (!opcode_case) continue;
        SCOPED_TRACE(name);
        ASSERT_GE(block.size, 3u);
        const std::uint8_t* end = block.bytes + block.size - 3;
        EXPECT_EQ(end[0], 0xC2);
        EXPECT_EQ(end[1], 0x04);
        EXPECT_EQ(end[2], 0x00);
    }
}

}  // namespace
}  // namespace opbridge
