#include <gtest/gtest.h>

#include "launcher/ErrorReport.hpp"

namespace quayside {
namespace {

struct BoxCase {
    int code;
    const char* caption;
    const char* text;
};

class ErrorBoxes : public testing::TestWithParam<BoxCase> {};

TEST_P(ErrorBoxes, TextAndCaption) {
    const BoxCase& c = GetParam();
    EXPECT_EQ(ErrorBoxText(c.code), c.text) << c.code;
    EXPECT_STREQ(ErrorBoxCaption(c.code), c.caption) << c.code;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorBoxes,
    testing::Values(
        BoxCase{100, "Error", "Quayside encountered a general error.\rQuayside will not be executed."},
        BoxCase{101, "Error", "CreateProcess WinAPI failed to run gta-vc.exe.\rQuayside will not be executed."},
        BoxCase{102, "Error", "Unable to determine the version of gta-vc.exe.\rQuayside will not be executed."},
        BoxCase{117, "Error", "Unable to change the number of vehicules.\rQuayside will not be executed."},
        BoxCase{122, "Error", "Unable to change one of the car handling strings.\rQuayside will not be executed."},
        BoxCase{6, "Warning",
                "Unable to change the path to user settings directory.\rThe user settings of GTA: Vice City will be "
                "used."},
        BoxCase{8, "Warning",
                "Unable to change at least one path to WAV-file.\rSome audio sequences from GTA3 may be incorrect."},
        BoxCase{13, "Warning", "Cannot change HUD colors."},
        // A streaming failure names streaming, not the HUD colours that 113 mod 100 would pick.
        BoxCase{113, "Error", "Unable to change streaming memory.\rQuayside will not be executed."}));

TEST(ErrorReport, ClassIsCodeDivHundred) {
    EXPECT_EQ(ClassOfError(0), ErrorClass::None);
    EXPECT_EQ(ErrorBoxText(0), "");
    EXPECT_EQ(ClassOfError(113), ErrorClass::Fatal);
    EXPECT_EQ(ClassOfError(13), ErrorClass::Warning);
    EXPECT_EQ(ClassOfError(213), ErrorClass::Warning);
    EXPECT_EQ(ErrorBoxText(213), "Cannot change HUD colors.");
}

TEST(ErrorReport, TableHasTwentyThreeEntriesWithThreeAndNineUnused) {
    for (int i = 0; i < 23; ++i) EXPECT_EQ(ErrorMessage(i).empty(), i == 3 || i == 9) << i;
    EXPECT_EQ(ErrorMessage(23), "");
    EXPECT_EQ(ErrorMessage(-1), "");
}

}  // namespace
}  // namespace quayside
