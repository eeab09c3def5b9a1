// The shipped quayside.exe started from elsewhere (a shortcut without "Start
// in"): the default "Path" leads to no program while gta-vc.exe lies beside
// the launcher, and the box before the window and -check say so with the
// fix. And in folders named outside the system's code page.
#include <gtest/gtest.h>

#include "launcher/tests/expected_launch.hpp"
#include "launcher/tests/shipped/shipped_launcher.hpp"

namespace quayside::shipped {
namespace {

constexpr std::uint32_t kWarningBox = 0x30;  // MB_OK | MB_ICONEXCLAMATION

// The launcher and the game in "C:\Games\Vice City", started in the
// player's own folder.
GameFolderSetup StartedFromElsewhere(std::string arguments = {}) {
    GameFolderSetup setup;
    setup.current_folder = "C:\\Users\\Player";
    setup.arguments = std::move(arguments);
    return setup;
}

constexpr const char* kFix =
    "\"Path\" is \".\\gta-vc.exe\", which leads to \"C:\\Users\\Player\\gta-vc.exe\" from the folder the launcher "
    "was started in, while gta-vc.exe lies beside quayside.exe in \"C:\\Games\\Vice City\". Set \"Start in\" of the "
    "shortcut to that folder, or give the full path \"C:\\Games\\Vice City\\gta-vc.exe\" in the window's path box.";

TEST(ShippedFolders, AShortcutWithoutStartInIsToldWithTheFixBeforeTheWindow) {
    ShippedLauncher launcher(StartedFromElsewhere());
    ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    const emu::RunResult run = launcher.run();
    ASSERT_EQ(run.status, emu::RunStatus::NeedsWindow) << run.describe();
    const auto& boxes = launcher.process().message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Warning");
    EXPECT_EQ(boxes[0].style, kWarningBox);
    EXPECT_EQ(boxes[0].text,
              std::string("Unable to find gta-vc.exe in the folder the launcher was started in.\r") + kFix);
    EXPECT_TRUE(launcher.hosts().empty());
}

TEST(ShippedFolders, AShortcutWithoutStartInIsToldByTheCheckWithTheFix) {
    ShippedLauncher launcher(StartedFromElsewhere("-check"));
    ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    const emu::RunResult run = launcher.run();
    ASSERT_EQ(run.status, emu::RunStatus::Exited) << run.describe();
    const auto& boxes = launcher.process().message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Quayside setup check");
    const std::string finding =
        std::string("The game's program is not there: \"Path\" of [Exe] names \"C:\\Users\\Player\\gta-vc.exe\". "
                    "Launch stays disabled in the launcher window. ") +
        kFix;
    EXPECT_NE(boxes[0].text.find(finding), std::string::npos) << boxes[0].text;
    EXPECT_NE(read_text(launcher.game_folder() / "quayside-check.txt").find(finding), std::string::npos);
}

// Started in its own folder, or with a game that is nowhere near, the
// launcher shows its window without that box.
TEST(ShippedFolders, NoBoxWhenTheGameIsNotBesideTheLauncher) {
    GameFolderSetup setup = StartedFromElsewhere();
    setup.launcher_folder = "C:\\Tools\\Quayside";
    ShippedLauncher launcher(setup);
    ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    const emu::RunResult run = launcher.run();
    ASSERT_EQ(run.status, emu::RunStatus::NeedsWindow) << run.describe();
    EXPECT_TRUE(launcher.process().message_boxes().empty());
}

// ---- folders named outside the system's code page (1252 here) ----

constexpr const char* kCyrillicGameFolder = "C:\\Игры\\Vice City";

// Everything in "C:\Игры\Vice City", started there.
GameFolderSetup InCyrillicFolder(std::string settings) {
    GameFolderSetup setup;
    setup.variant = standin::Variant::US11;
    setup.settings = std::move(settings);
    setup.game_folder = setup.launcher_folder = setup.current_folder = kCyrillicGameFolder;
    return setup;
}

const standin::HostImage ImageOf(const emu::ChildProcess& host) {
    return standin::HostImage(host.memory->read(standin::kImageBase, standin::kImageSize));
}

TEST(ShippedFolders, AGameFolderNamedOutsideTheCodePageIsLaunchedWithItsSettings) {
    // Not the defaults: a launch that missed the file writes other limits.
    const std::string settings = "[Exe]\r\nPath=.\\gta-vc.exe\r\n[Misc]\r\nBuildings=12345\r\nPeds=150\r\n";
    ShippedLauncher launcher(InCyrillicFolder(settings));
    ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    const emu::RunResult run = launcher.run();
    ASSERT_EQ(run.status, emu::RunStatus::Exited) << run.describe();
    EXPECT_EQ(run.exit_code, 0u);
    for (const auto& box : launcher.process().message_boxes()) ADD_FAILURE() << box.caption << ": " << box.text;
    ASSERT_EQ(launcher.hosts().size(), 1u);
    const emu::ChildProcess& host = *launcher.hosts()[0];
    EXPECT_EQ(host.command_line, "\"C:\\Игры\\Vice City\\gta-vc.exe\"");
    EXPECT_EQ(host.current_folder, "C:\\Игры\\Vice City");
    EXPECT_EQ(host.resumes, 1u);
    EXPECT_EQ(testing::LaunchImageMismatch(testing::ExpectedLaunchOf(standin::Variant::US11, settings), ImageOf(host)),
              "");
    EXPECT_EQ(read_text(launcher.game_folder() / "quayside.ini"), settings) << "nothing to write back";
}

// The user folder's name goes into the game in the system's code page: from
// a file saved as UTF-8 it is converted, and a name with letters that code
// page lacks is not written (it would name another folder) but warned of.
TEST(ShippedFolders, AUserFolderFromAUtf8FileIsWrittenInTheGamesCodePageOrWarnedOf) {
    struct Case {
        const char* name;
        std::string utf8_value;     // as the UTF-8 file has it
        std::string in_game;        // the name the game has after the launch, code page 1252
        std::string box;            // "" for none
    };
    const Case kCases[] = {
        {"Latin letters", "\\Données", "\\Donn\xE9" "es", ""},
        // The game keeps its own name.
        {"Cyrillic letters", "\\Пользователь", "\\GTA Vice City User Files",
         "Unable to change the path to user settings directory.\rThe user settings of GTA: Vice City will be "
         "used.\r\"UserPath\" of [Misc] is \"\\Пользователь\", which has letters that the system's code page, "
         "the game's, does not have."},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string head = "[Exe]\r\nPath=.\\gta-vc.exe\r\n[Misc]\r\nBuildings=12345\r\n";
        ShippedLauncher launcher({.variant = standin::Variant::US10,
                                  .settings = "\xEF\xBB\xBF" + head + "UserPath=" + c.utf8_value + "\r\n"});
        ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
        const emu::RunResult run = launcher.run();
        ASSERT_EQ(run.status, emu::RunStatus::Exited) << run.describe();
        EXPECT_EQ(run.exit_code, 0u);
        const auto& boxes = launcher.process().message_boxes();
        if (c.box.empty()) {
            EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].text);
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].caption, "Warning");
            EXPECT_EQ(boxes[0].style, kWarningBox);
            EXPECT_EQ(boxes[0].text, c.box);
        }
        ASSERT_EQ(launcher.hosts().size(), 1u);
        EXPECT_EQ(launcher.hosts()[0]->resumes, 1u) << "a warning: the launch goes on";
        // The oracle of the same settings in the code page, with the name the game must have.
        const std::string expected_settings = head + "UserPath=" + c.in_game + "\r\n";
        EXPECT_EQ(testing::LaunchImageMismatch(testing::ExpectedLaunchOf(standin::Variant::US10, expected_settings),
                                               ImageOf(*launcher.hosts()[0])),
                  "");
    }
}

}  // namespace
}  // namespace quayside::shipped
