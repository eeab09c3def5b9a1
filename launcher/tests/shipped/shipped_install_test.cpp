// quayside.exe -install and -uninstall, the shipped file, in the emulated
// process: the release archive unpacked into a game folder, installed, then
// uninstalled in a second run over the same files; and a sound library that
// another program holds open, which stops -install with the folder as it was.
#include <gtest/gtest.h>

#include <map>

#include "e2e/launcher_run.hpp"
#include "launcher/tests/shipped/shipped_launcher.hpp"

namespace quayside::shipped {
namespace {

using Files = std::map<std::string, std::string>;  // name -> contents

std::string Bridge() { return read_text(dist_dir() / "soundgate.dll"); }
std::string GameLibrary() { return read_text(release_dir() / "standin/mss32hooked/mss32hooked.dll"); }

struct Ran {
    emu::RunResult run;
    std::string caption, text;
    Files after;
};

// One run of the launcher with `arguments` over a game folder that also holds `files`.
Ran RunOver(const Files& files, const std::string& arguments, const char* held_open = nullptr) {
    ShippedLauncher launcher({.arguments = arguments});
    EXPECT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    for (const auto& [name, bytes] : files) e2e::write_file(launcher.game_folder() / name, bytes);
    if (held_open != nullptr) launcher.process().files().hold_open(std::string(kGameFolder) + "\\" + held_open);
    Ran ran;
    ran.run = launcher.run();
    EXPECT_EQ(ran.run.status, emu::RunStatus::Exited) << ran.run.describe();
    const auto& boxes = launcher.process().message_boxes();
    EXPECT_EQ(boxes.size(), 1u);
    if (!boxes.empty()) {
        ran.caption = boxes[0].caption;
        ran.text = boxes[0].text;
    }
    ran.after = e2e::FolderFiles(launcher.game_folder());
    EXPECT_TRUE(launcher.hosts().empty()) << "no game is started";
    return ran;
}

TEST(ShippedInstall, InstallThenUninstallLeavesTheGamesFilesAsTheyWere) {
    const Files unpacked{{"soundgate.dll", Bridge()}, {"mss32.dll", GameLibrary()}};
    const Ran installed = RunOver(unpacked, "-install");
    EXPECT_EQ(installed.run.exit_code, 0u);
    EXPECT_EQ(installed.caption, "Quayside install");
    EXPECT_EQ(installed.text.rfind("Quayside is installed", 0), 0u) << installed.text;
    EXPECT_NE(installed.text.find("\r\nGame folder: \"C:\\Games\\Vice City\".\r\n"), std::string::npos)
        << installed.text;
    EXPECT_EQ(installed.after.at("mss32.dll"), Bridge());
    EXPECT_EQ(installed.after.at("mss32hooked.dll"), GameLibrary());

    // The second run starts from the files the first one left.
    Files left = installed.after;
    for (const char* own : {"quayside.exe", "quayside.ini", "vcversion.dll", "gta-vc.exe"}) left.erase(own);
    const Ran uninstalled = RunOver(left, "-UNINSTALL");
    EXPECT_EQ(uninstalled.run.exit_code, 0u);
    EXPECT_EQ(uninstalled.caption, "Quayside uninstall");
    EXPECT_EQ(uninstalled.after.count("mss32hooked.dll"), 0u);
    EXPECT_EQ(uninstalled.after.at("mss32.dll"), GameLibrary());
    EXPECT_EQ(uninstalled.after.at("soundgate.dll"), Bridge());
    EXPECT_EQ(uninstalled.after.count("mss32.quayside-old"), 0u);
}

TEST(ShippedInstall, ASoundLibraryInUseStopsItAndChangesNothing) {
    const Files unpacked{{"soundgate.dll", Bridge()}, {"mss32.dll", GameLibrary()}};
    const Ran ran = RunOver(unpacked, "-install", "mss32.dll");
    EXPECT_EQ(ran.run.exit_code, 1u);
    EXPECT_EQ(ran.text.rfind("Nothing was changed.\r\nStopped: mss32.dll cannot be read: it is in use", 0), 0u)
        << ran.text;
    EXPECT_EQ(ran.after.at("mss32.dll"), GameLibrary());
    EXPECT_EQ(ran.after.count("mss32hooked.dll"), 0u);
}

// Security software holds the game's sound library open for half a second,
// sharing reading only, just as -install renames it: the rename is tried
// again until it goes through, and the install is done.
TEST(ShippedInstall, ARenameHeldForHalfASecondGoesThrough) {
    ShippedLauncher launcher({.arguments = "-install"});
    ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    e2e::write_file(launcher.game_folder() / "soundgate.dll", Bridge());
    e2e::write_file(launcher.game_folder() / "mss32.dll", GameLibrary());
    constexpr std::uint32_t kShareRead = 1, kGenericRead = 0x80000000u;
    const std::uint32_t start = launcher.process().system().tick_count;
    launcher.process().files().hold_open_until(std::string(kGameFolder) + "\\mss32.dll", start + 500, kShareRead,
                                               kGenericRead);
    const emu::RunResult run = launcher.run();
    ASSERT_EQ(run.status, emu::RunStatus::Exited) << run.describe();
    EXPECT_EQ(run.exit_code, 0u);
    const auto& boxes = launcher.process().message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind("Quayside is installed", 0), 0u) << boxes[0].text;
    const Files after = e2e::FolderFiles(launcher.game_folder());
    EXPECT_EQ(after.at("mss32.dll"), Bridge());
    EXPECT_EQ(after.at("mss32hooked.dll"), GameLibrary());
    const std::uint32_t waited = launcher.process().system().tick_count - start;
    EXPECT_GE(waited, 500u);
    EXPECT_LE(waited, 1500u) << "about a second at most";
}

// A hold that outlasts the retries stops the install as before, saying why,
// with the folder as it was.
TEST(ShippedInstall, ARenameHeldLongerStopsItAndChangesNothing) {
    ShippedLauncher launcher({.arguments = "-install"});
    ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    e2e::write_file(launcher.game_folder() / "soundgate.dll", Bridge());
    e2e::write_file(launcher.game_folder() / "mss32.dll", GameLibrary());
    constexpr std::uint32_t kShareRead = 1, kGenericRead = 0x80000000u;
    launcher.process().files().hold_open(std::string(kGameFolder) + "\\mss32.dll", kShareRead, kGenericRead);
    const emu::RunResult run = launcher.run();
    ASSERT_EQ(run.status, emu::RunStatus::Exited) << run.describe();
    EXPECT_EQ(run.exit_code, 1u);
    const auto& boxes = launcher.process().message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind("Nothing was changed.", 0), 0u) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("(error 32)"), std::string::npos) << boxes[0].text;
    const Files after = e2e::FolderFiles(launcher.game_folder());
    EXPECT_EQ(after.at("mss32.dll"), GameLibrary());
    EXPECT_EQ(after.count("mss32hooked.dll"), 0u);
}

}  // namespace
}  // namespace quayside::shipped
