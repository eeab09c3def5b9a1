// The shipped quayside.exe and the settings file it writes back: the
// player's text kept line for line, nothing written when nothing changed, a
// write-back that breaks off leaving the old file whole, a hidden or system
// file written with its attributes, and UTF-16 files read and written back
// in their own encoding (or, with letters the code page lacks, left alone).
#include <gtest/gtest.h>

#include <chrono>

#include "launcher/tests/expected_launch.hpp"
#include "launcher/tests/shipped/shipped_launcher.hpp"

namespace quayside::shipped {
namespace {

constexpr std::uint32_t kStopBox = 0x10;  // MB_OK | MB_ICONSTOP
constexpr std::uint32_t kReadOnly = 1, kHidden = 2, kSystem = 4, kArchive = 0x20;
const std::string kSettingsPath = std::string(kGameFolder) + "\\quayside.ini";

// The shipped file with one more line after "LangRus=0": a line the launch
// deletes ("ShowConfig=0" shows no window), so that it writes the file back.
std::string WithLineInExe(const std::string& line) {
    std::string text = shipped_settings();
    const std::string anchor = "LangRus=0\r\n";
    const std::size_t at = text.find(anchor);
    if (at == std::string::npos) return {};
    return text.insert(at + anchor.size(), line + "\r\n");
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    return at == std::string::npos ? std::string() : text.replace(at, from.size(), to);
}

// Letters up to U+00FF as UTF-16 with its byte-order mark; the text is ASCII.
std::string Utf16(const std::string& text, bool big_endian) {
    std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char c : text) {
        bytes += big_endian ? '\0' : c;
        bytes += big_endian ? c : '\0';
    }
    return bytes;
}

fs::file_time_type Yesterday() { return fs::file_time_type::clock::now() - std::chrono::hours(24); }

// A launch that changes nothing in the document writes nothing: the shipped
// file keeps its bytes (its 21 comment lines among them) and its time.
TEST(ShippedSettings, ALaunchThatChangesNothingLeavesTheShippedFileUnwritten) {
    ShippedLauncher launcher({.variant = standin::Variant::US11});
    ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    const fs::path file = launcher.game_folder() / "quayside.ini";
    const fs::file_time_type written = Yesterday();
    fs::last_write_time(file, written);
    const emu::RunResult run = launcher.run();
    ASSERT_EQ(run.status, emu::RunStatus::Exited) << run.describe();
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_TRUE(BoxesOf(launcher.process()).empty());
    EXPECT_EQ(read_text(file), shipped_settings());
    EXPECT_EQ(fs::last_write_time(file), written);
    EXPECT_FALSE(fs::exists(launcher.game_folder() / "quayside.quayside-new"));
}

// The launch deletes one line; every other line comes back as it was, and the
// file keeps its attributes. A hidden or system file is written too (before,
// its open for overwriting was refused: "Access is denied." at every launch).
struct AttributeCase {
    const char* name;
    std::uint32_t attributes;
    std::uint32_t after;  // a file made anew is marked for backup (archive)
};
void PrintTo(const AttributeCase& c, std::ostream* out) { *out << c.name; }

class ShippedSettingsWriteBack : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(ShippedSettingsWriteBack, TheDeletedLineGoesAndEveryOtherStays) {
    const std::string settings = WithLineInExe("ShowConfig=0");
    ASSERT_FALSE(settings.empty());
    ShippedLauncher launcher({.variant = standin::Variant::GER11, .settings = settings});
    ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    launcher.process().files().set_attributes(kSettingsPath, GetParam().attributes);
    const emu::RunResult run = launcher.run();
    ASSERT_EQ(run.status, emu::RunStatus::Exited) << run.describe();
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(BoxesOf(launcher.process()), std::vector<Box>{});
    ASSERT_EQ(launcher.hosts().size(), 1u);
    EXPECT_EQ(launcher.hosts()[0]->resumes, 1u);
    EXPECT_EQ(read_text(launcher.game_folder() / "quayside.ini"), shipped_settings());
    EXPECT_EQ(launcher.process().files().attributes(kSettingsPath), GetParam().after);
    EXPECT_FALSE(fs::exists(launcher.game_folder() / "quayside.quayside-new"));
}

INSTANTIATE_TEST_SUITE_P(Attributes, ShippedSettingsWriteBack,
                         ::testing::Values(AttributeCase{"archive", kArchive, kArchive},
                                           AttributeCase{"hidden", kHidden | kArchive, kHidden | kArchive},
                                           AttributeCase{"system", kSystem, kSystem | kArchive},
                                           AttributeCase{"hidden_system", kHidden | kSystem, kHidden | kSystem | kArchive}),
                         [](const ::testing::TestParamInfo<AttributeCase>& info) { return std::string(info.param.name); });

// A disk that fills up half-way through the write-back: the box tells the
// system's reason, the old file is whole and nothing is left beside it, and
// the launch goes on with the settings read (before, the file was cut).
TEST(ShippedSettings, AWriteBackThatBreaksOffHalfWayLeavesTheOldFileWhole) {
    const std::string settings = WithLineInExe("ShowConfig=0");
    ShippedLauncher launcher({.variant = standin::Variant::US10, .settings = Replaced(settings, "Peds=140", "Peds=150")});
    ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    launcher.process().files().fail_writes_after(700);
    const emu::RunResult run = launcher.run();
    ASSERT_EQ(run.status, emu::RunStatus::Exited) << run.describe();
    EXPECT_EQ(run.exit_code, 0u);
    const Box refused{"Quayside Launcher",
                      "Cannot create file \"C:\\Games\\Vice City\\quayside.ini\". There is not enough space on the disk.",
                      kStopBox};
    EXPECT_EQ(BoxesOf(launcher.process()), std::vector<Box>{refused});
    EXPECT_EQ(read_text(launcher.game_folder() / "quayside.ini"), Replaced(settings, "Peds=140", "Peds=150"));
    EXPECT_FALSE(fs::exists(launcher.game_folder() / "quayside.quayside-new"));
    ASSERT_EQ(launcher.hosts().size(), 1u);
    EXPECT_EQ(launcher.hosts()[0]->resumes, 1u);
    EXPECT_EQ(launcher.hosts()[0]->memory->read_u32(0x4C02C8), 150u);  // Peds, US 1.0
}

// A read-only file stays unwritten, as before: the system's reason in the box.
TEST(ShippedSettings, AReadOnlyFileIsNotWrittenAndTheLaunchGoesOn) {
    const std::string settings = WithLineInExe("ShowConfig=0");
    ShippedLauncher launcher({.variant = standin::Variant::US10, .settings = settings});
    ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    launcher.process().files().set_attributes(kSettingsPath, kReadOnly | kArchive);
    const emu::RunResult run = launcher.run();
    ASSERT_EQ(run.status, emu::RunStatus::Exited) << run.describe();
    const Box refused{"Quayside Launcher", "Cannot create file \"C:\\Games\\Vice City\\quayside.ini\". Access is denied.",
                      kStopBox};
    EXPECT_EQ(BoxesOf(launcher.process()), std::vector<Box>{refused});
    EXPECT_EQ(read_text(launcher.game_folder() / "quayside.ini"), settings);
    EXPECT_FALSE(fs::exists(launcher.game_folder() / "quayside.quayside-new"));
    ASSERT_EQ(launcher.hosts().size(), 1u);
    EXPECT_EQ(launcher.hosts()[0]->resumes, 1u);
}

// quayside.ini saved as UTF-16 (Notepad's "Unicode"): its values are read
// (Peds=150 reaches the game), a launch that changes nothing leaves it as it
// is, and one that deletes a line writes it back in UTF-16 again, every other
// line as it was (before, it was read as nonsense and written back so).
struct Utf16Case {
    const char* name;
    bool big_endian;
    bool changed;  // with a line the launch deletes
};
void PrintTo(const Utf16Case& c, std::ostream* out) { *out << c.name; }

class ShippedSettingsUtf16 : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(ShippedSettingsUtf16, IsReadAndWrittenBackInItsOwnEncoding) {
    const Utf16Case& c = GetParam();
    const std::string shipped = Replaced(shipped_settings(), "Peds=140", "Peds=150");
    const std::string text = c.changed ? Replaced(WithLineInExe("ShowConfig=0"), "Peds=140", "Peds=150") : shipped;
    ASSERT_FALSE(text.empty());
    ShippedLauncher launcher({.variant = standin::Variant::AUS10, .settings = Utf16(text, c.big_endian)});
    ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    const emu::RunResult run = launcher.run();
    ASSERT_EQ(run.status, emu::RunStatus::Exited) << run.describe();
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(BoxesOf(launcher.process()), std::vector<Box>{});
    ASSERT_EQ(launcher.hosts().size(), 1u);
    const standin::HostImage image(launcher.hosts()[0]->memory->read(standin::kImageBase, standin::kImageSize));
    EXPECT_EQ(testing::LaunchImageMismatch(testing::ExpectedLaunchOf(standin::Variant::AUS10, text), image), "");
    EXPECT_EQ(read_text(launcher.game_folder() / "quayside.ini"), Utf16(shipped, c.big_endian));
}

INSTANTIATE_TEST_SUITE_P(Encodings, ShippedSettingsUtf16,
                         ::testing::Values(Utf16Case{"little_endian", false, false},
                                           Utf16Case{"little_endian_changed", false, true},
                                           Utf16Case{"big_endian", true, false},
                                           Utf16Case{"big_endian_changed", true, true}),
                         [](const ::testing::TestParamInfo<Utf16Case>& info) { return std::string(info.param.name); });

// A UTF-16 file that cannot come back the same from the system's code page
// (a letter it does not have, here U+4E2D in a comment) or that is cut in
// half a letter is refused as unreadable: its box, the window instead of a
// launch, and the file never written.
struct RefusedUtf16Case {
    const char* name;
    std::string tail;  // after a few lines of UTF-16
    const char* reason;
};
void PrintTo(const RefusedUtf16Case& c, std::ostream* out) { *out << c.name; }

class ShippedSettingsRefusedUtf16 : public ::testing::TestWithParam<RefusedUtf16Case> {};

TEST_P(ShippedSettingsRefusedUtf16, IsReportedAndLeftAlone) {
    const std::string bytes = Utf16("[Exe]\r\nPath=.\\gta-vc.exe\r\nShowConfig=0\r\n; ", false) + GetParam().tail;
    ShippedLauncher launcher({.settings = bytes});
    ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    const emu::RunResult run = launcher.run();
    ASSERT_EQ(run.status, emu::RunStatus::NeedsWindow) << run.describe();
    const Box refused{"Quayside Launcher",
                      std::string("Cannot open file \"C:\\Games\\Vice City\\quayside.ini\". ") + GetParam().reason,
                      kStopBox};
    EXPECT_EQ(BoxesOf(launcher.process()), std::vector<Box>{refused});
    EXPECT_TRUE(launcher.hosts().empty());
    EXPECT_EQ(read_text(launcher.game_folder() / "quayside.ini"), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ShippedSettingsRefusedUtf16,
    ::testing::Values(RefusedUtf16Case{"letter_beyond_the_code_page", std::string("\x2D\x4E\r\0\n\0", 6),
                                       "It is saved as UTF-16 with letters that the system's code page does not "
                                       "have, so it is not read or written: save it as \"ANSI\" (Notepad: Save As, "
                                       "Encoding)."},
                      RefusedUtf16Case{"cut_in_half_a_letter", std::string("x\0y", 3),
                                       "It is saved as UTF-16 but ends in half a letter (it is cut short), so it is "
                                       "not read or written."}),
    [](const ::testing::TestParamInfo<RefusedUtf16Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quayside::shipped
