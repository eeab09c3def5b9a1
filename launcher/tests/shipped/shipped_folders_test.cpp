// The shipped quayside.exe started from elsewhere (a shortcut without "Start
// in"): the default "Path" leads to no program while gta-vc.exe lies beside
// the launcher, and the box before the window and -check say so with the
// fix. And in folders named outside the system's code page.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quayside::shipped
