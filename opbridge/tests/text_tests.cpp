// The debugger-output and message-box texts.
#include <gtest/gtest.h>

#include "opbridge/debug_text.hpp"

namespace opbridge {
namespace {

// Compares finished texts with literals, which pins down digit count, upper case and punctuation,
// and then tests the hex printing of Line on its own.
TEST(Texts, InstalledLineHasUpperCaseZeroPaddedDigits) {
    EXPECT_EQ(installed_text(0x00AC, 0x1ABC0).view(), "Opcode 00AC installed at address 0x0001ABC0.");
    EXPECT_EQ(installed_text(0x0452, 0xFEDCBA98).view(), "Opcode 0452 installed at address 0xFEDCBA98.");
}

TEST(Texts, NotInstalledBoxNamesTheOpcode) {
    EXPECT_EQ(not_installed_text(0x021D).view(), "Opcode 021D is not installed.");
    EXPECT_EQ(not_installed_text(0xABCD).view(), "Opcode ABCD is not installed.");
}

// The digit count is a minimum: 0x12345 keeps its five digits although four are asked for.
TEST(Texts, HexPrintsMoreDigitsThanAskedWhenNeeded) {
    Line line;
    line.hex(0x12345, 4);
    EXPECT_EQ(line.view(), "12345");
    Line zero;
    zero.hex(0, 1);
    EXPECT_EQ(zero.view(), "0");
}

}  // namespace
}  // namespace opbridge
