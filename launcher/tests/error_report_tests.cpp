/*
 * Pins down the texts and captions that the launcher shows for its error codes. A code splits into
 * a class, the hundreds, and an entry of the message table, the remainder; the tests cover the
 * table alone, then the finished box for each code, then the class. Fatal codes add a closing
 * sentence to the entry's text, warnings show the entry as it is. The texts are compared character
 * for character, so a changed wording has to be changed here too.
 */
#include <gtest/gtest.h>

#include "launcher/ErrorReport.hpp"

namespace quayside {
namespace {

// The whole message table, index by index; the two-line texts are split by a
// carriage return, and 3 and 9 are unused.
TEST(ErrorReport, MessageTableHoldsTheTwentyThreeTextsVerbatim) {
    // The position in this list is the entry number, so the empty texts must stay: without the one
    // at 3, code 104 would be compared with the text about dummys.
    const char* const kTexts[23] = {
        "Quayside encountered a general error.",
        "CreateProcess WinAPI failed to run gta-vc.exe.",
        "Unable to determine the version of gta-vc.exe.",
        "",
        "Unable to change the number of buildings.",
        "Unable to change the number of dummys.",
        "Unable to change the path to user settings directory.\rThe user settings of GTA: Vice City will be used.",
        "Unable to change the table of WAV-file shortcuts.",
        "Unable to change at least one path to WAV-file.\rSome audio sequences from GTA3 may be incorrect.",
        "",
        "Unable to change the number of assassination contracts from 5 to 4.",
        "Cannot disable escalators.",
        "Unable to change streaming memory.",
        "Cannot change HUD colors.",
        "Unable to change the number of ptrNodes.",
        "Unable to change the number of entryInfoNodes.",
        "Unable to change the number of peds.",
        "Unable to change the number of vehicules.",
        "Unable to change the number of treadables.",
        "Unable to change the number of objects.",
        "Unable to change the number of audioScriptObjs.",
        "Unable to change the number of colModels.",
        "Unable to change one of the car handling strings.",
    };
    for (int index = 0; index < 23; ++index) EXPECT_EQ(ErrorMessage(index), kTexts[index]) << "entry " << index;
    // 23 is the first index past the table and -1 the last one before it. Both must give an empty
    // text and not read outside the table.
    EXPECT_EQ(ErrorMessage(23), "");
    EXPECT_EQ(ErrorMessage(-1), "");
}

// One error code with the complete box it must produce. Code 104, for example, takes entry 4, the
// caption "Error" and the closing sentence, while code 10 takes entry 10 unchanged under
// "Warning".
struct BoxCase {
    int code;
    const char* caption;
    const char* text;
};

class ErrorBoxes : public testing::TestWithParam<BoxCase> {};

// Runs once for each code in the list below. The code is added to the message because the
// generated test names carry only a running number.
TEST_P(ErrorBoxes, TextAndCaption) {
    const BoxCase& c = GetParam();
    EXPECT_EQ(ErrorBoxText(c.code), c.text) << c.code;
    // Compares the characters of the two C strings; EXPECT_EQ would compare their addresses if
    // both are plain pointers.
    EXPECT_STREQ(ErrorBoxCaption(c.code), c.caption) << c.code;
}

// Every code in use: fatal ones with the suffix after a carriage return.
INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorBoxes,
    testing::Values(
        BoxCase{100, "Error", "Quayside encountered a general error.\rQuayside will not be executed."},
        BoxCase{101, "Error", "CreateProcess WinAPI failed to run gta-vc.exe.\rQuayside will not be executed."},
        BoxCase{102, "Error", "Unable to determine the version of gta-vc.exe.\rQuayside will not be executed."},
        BoxCase{104, "Error", "Unable to change the number of buildings.\rQuayside will not be executed."},
        BoxCase{105, "Error", "Unable to change the number of dummys.\rQuayside will not be executed."},
        BoxCase{107, "Error", "Unable to change the table of WAV-file shortcuts.\rQuayside will not be executed."},
        // A streaming failure names streaming, not the HUD colours that 113 mod 100 would pick.
        BoxCase{113, "Error", "Unable to change streaming memory.\rQuayside will not be executed."},
        BoxCase{114, "Error", "Unable to change the number of ptrNodes.\rQuayside will not be executed."},
        BoxCase{115, "Error", "Unable to change the number of entryInfoNodes.\rQuayside will not be executed."},
        BoxCase{116, "Error", "Unable to change the number of peds.\rQuayside will not be executed."},
        BoxCase{117, "Error", "Unable to change the number of vehicules.\rQuayside will not be executed."},
        BoxCase{118, "Error", "Unable to change the number of treadables.\rQuayside will not be executed."},
        BoxCase{119, "Error", "Unable to change the number of objects.\rQuayside will not be executed."},
        BoxCase{120, "Error", "Unable to change the number of audioScriptObjs.\rQuayside will not be executed."},
        BoxCase{121, "Error", "Unable to change the number of colModels.\rQuayside will not be executed."},
        BoxCase{122, "Error", "Unable to change one of the car handling strings.\rQuayside will not be executed."},
        BoxCase{6, "Warning",
                "Unable to change the path to user settings directory.\rThe user settings of GTA: Vice City will be "
                "used."},
        BoxCase{8, "Warning",
                "Unable to change at least one path to WAV-file.\rSome audio sequences from GTA3 may be incorrect."},
        BoxCase{10, "Warning", "Unable to change the number of assassination contracts from 5 to 4."},
        BoxCase{11, "Warning", "Cannot disable escalators."},
        BoxCase{13, "Warning", "Cannot change HUD colors."}));

TEST(ErrorReport, ClassIsCodeDivHundred) {
    // Code 0 means no error: it has a class of its own and an empty box text, although entry 0 of
    // the table holds the general error.
    EXPECT_EQ(ClassOfError(0), ErrorClass::None);
    EXPECT_EQ(ErrorBoxText(0), "");
    // 113 / 100 is 1, the fatal class. 13 / 100 is 0, yet 13 is a warning, so only code 0 itself
    // counts as no error.
    EXPECT_EQ(ClassOfError(113), ErrorClass::Fatal);
    EXPECT_EQ(ClassOfError(13), ErrorClass::Warning);
    // 213 / 100 is 2, which is also a warning: of the classes tried here, only 1 is fatal.
    EXPECT_EQ(ClassOfError(213), ErrorClass::Warning);
    // 213 leaves 13 and shows entry 13, the HUD colours, without the closing sentence. Code 113
    // leaves 13 as well but shows the streaming text of entry 12, so that exception must depend on
    // the whole code and not on the remainder.
    EXPECT_EQ(ErrorBoxText(213), "Cannot change HUD colors.");
}

}  // namespace
}  // namespace quayside
