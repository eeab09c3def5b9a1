// Administrator rights and the shipped quayside.exe, in the emulated process:
// a game folder the player cannot change (the system refuses every change
// there with "Access is denied."), where -install, -uninstall and the
// offer's Yes start quayside.exe again through the system's prompt
// ("runas"), which the emulated system accepts (the started launcher ends
// with a planned exit code) or declines (1223); and a game whose program
// must run as an administrator (CreateProcess answers 740).
#include <gtest/gtest.h>

#include <map>

#include "e2e/launcher_run.hpp"
#include "launcher/tests/expected_launch.hpp"
#include "launcher/tests/shipped/shipped_launcher.hpp"

namespace quayside::shipped {
namespace {

using Files = std::map<std::string, std::string>;  // name -> contents

constexpr std::uint32_t kIdOk = 1, kIdYes = 6, kIdNo = 7;
constexpr std::uint32_t kSeeMaskNoCloseProcess = 0x40, kStyleStop = 0x10, kStyleYesNo = 0x4;
constexpr std::uint32_t kOfferStyle = 0x3 | 0x20;  // MB_YESNOCANCEL | MB_ICONQUESTION

std::string Bridge() { return read_text(dist_dir() / "soundgate.dll"); }
std::string GameLibrary() { return read_text(release_dir() / "standin/mss32hooked/mss32hooked.dll"); }

Files Unpacked() {
    return {{"soundgate.dll", Bridge()},
            {"opbridge.asi", read_text(dist_dir() / "opbridge.asi")},
            {"streetflow.asi", read_text(dist_dir() / "streetflow.asi")},
            {"mss32.dll", GameLibrary()}};
}

struct Ran {
    emu::RunResult run;
    std::vector<emu::MessageBoxCall> boxes;
    std::vector<emu::ElevatedStart> elevated;
    Files after;
    std::size_t games = 0;  // games started (not the elevated launchers)
    bool game_resumed = false;
};

struct RightsSetup {
    std::string arguments = {};
    bool folder_refuses_changes = true;
    std::optional<emu::ElevationAnswer> elevation = std::nullopt;  // none: the emulator's default (declined)
    std::uint32_t offer_answer = kIdYes;
    std::uint32_t elevation_box_answer = kIdYes;  // the 740 box's question
    bool game_needs_rights = false;
    bool administrator = false;  // the launcher runs with administrator rights already
};

Ran RunWith(const RightsSetup& setup, const Files& files = Unpacked()) {
    ShippedLauncher launcher({.arguments = setup.arguments});
    EXPECT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    for (const auto& [name, bytes] : files) e2e::write_file(launcher.game_folder() / name, bytes);
    emu::Process& process = launcher.process();
    if (setup.folder_refuses_changes) process.files().deny_changes_in(kGameFolder);
    process.system().administrator = setup.administrator;
    if (setup.elevation) process.answer_elevation(*setup.elevation);
    if (setup.game_needs_rights) process.fail_calls("CreateProcessW", {.from_call = 1, .count = 0, .error = 740});
    process.answer_message_boxes([setup](const emu::MessageBoxCall& box) {
        if (box.style == kOfferStyle) return setup.offer_answer;
        if ((box.style & 0xF) == kStyleYesNo) return setup.elevation_box_answer;
        return kIdOk;
    });
    Ran ran;
    ran.run = launcher.run();
    EXPECT_EQ(ran.run.status, emu::RunStatus::Exited) << ran.run.describe();
    ran.boxes = process.message_boxes();
    ran.elevated = process.elevated_starts();
    ran.after = e2e::FolderFiles(launcher.game_folder());
    for (const char* own : {"quayside.exe", "quayside.ini", "vcversion.dll", "gta-vc.exe"}) ran.after.erase(own);
    for (const emu::ChildProcess* child : launcher.hosts()) {
        if (child->elevated) continue;
        ++ran.games;
        ran.game_resumed = child->resumes == 1;
    }
    return ran;
}

void ExpectRunAs(const Ran& ran, const std::string& parameters) {
    ASSERT_EQ(ran.elevated.size(), 1u);
    const emu::ElevatedStart& start = ran.elevated[0];
    EXPECT_EQ(start.verb, "runas");
    EXPECT_EQ(start.file, "C:\\Games\\Vice City\\quayside.exe");
    EXPECT_EQ(start.parameters, parameters);
    EXPECT_EQ(start.directory, "C:\\Games\\Vice City") << "the same current folder: the same game";
    EXPECT_EQ(start.mask & kSeeMaskNoCloseProcess, kSeeMaskNoCloseProcess);
    EXPECT_EQ(start.size, 60u);
}

// -install and -uninstall in a folder the player cannot change: the command
// again with administrator rights, its exit code the launcher's; nothing
// changed by this launcher, no box of its own.
TEST(ShippedRights, ACommandInAFolderThePlayerCannotChangeRunsAgainWithRights) {
    for (const char* command : {"-install", "-UNINSTALL"}) {
        SCOPED_TRACE(command);
        const Ran ran = RunWith({.arguments = command, .elevation = emu::ElevationAnswer{true, 3}});
        ExpectRunAs(ran, command);
        EXPECT_EQ(ran.run.exit_code, 3u) << "the elevated launcher's exit code";
        for (const auto& box : ran.boxes) ADD_FAILURE() << box.caption << ": " << box.text;
        EXPECT_TRUE(ran.after == Unpacked());
        EXPECT_EQ(ran.games, 0u);
    }
}

TEST(ShippedRights, ADeclinedPromptSaysSoAndWhatToDo) {
    for (const auto& [command, caption] : std::vector<std::pair<std::string, std::string>>{
             {"-install", "Quayside install"}, {"-uninstall", "Quayside uninstall"}}) {
        SCOPED_TRACE(command);
        const Ran ran = RunWith({.arguments = command});  // the emulated system declines by default
        ExpectRunAs(ran, command);
        EXPECT_FALSE(ran.elevated[0].accepted);
        EXPECT_EQ(ran.run.exit_code, 1u);
        ASSERT_EQ(ran.boxes.size(), 1u);
        EXPECT_EQ(ran.boxes[0].caption, caption);
        EXPECT_EQ(ran.boxes[0].style, kStyleStop);
        EXPECT_EQ(ran.boxes[0].text,
                  "Nothing was changed.\r\nStopped: the game folder \"C:\\Games\\Vice City\" can be changed only with "
                  "administrator rights, and the system's prompt for them was declined.\r\nTo do: run quayside.exe " +
                      command + " again and answer Yes to the system's prompt (an administrator's password may be "
                      "asked for), or move the game to a folder you can change, outside Program Files.");
        EXPECT_TRUE(ran.after == Unpacked());
    }
}

// The launcher started again with rights never asks for them again: in a
// folder that refuses even them, the command stops as it did before.
TEST(ShippedRights, ALauncherWithRightsNeverAsksAgain) {
    const Ran ran = RunWith({.arguments = "-install", .administrator = true});
    EXPECT_TRUE(ran.elevated.empty());
    EXPECT_EQ(ran.run.exit_code, 1u);
    ASSERT_EQ(ran.boxes.size(), 1u);
    EXPECT_EQ(ran.boxes[0].text.rfind("Nothing was changed.\r\nStopped: mss32.dll cannot be renamed to "
                                      "mss32hooked.dll: Access is denied (error 5).",
                                      0),
              0u)
        << ran.boxes[0].text;
    EXPECT_TRUE(ran.after == Unpacked());
}

// A folder that can be changed needs no rights: the install runs here.
TEST(ShippedRights, AFolderThePlayerCanChangeAsksForNoRights) {
    const Ran ran = RunWith({.arguments = "-install", .folder_refuses_changes = false});
    EXPECT_TRUE(ran.elevated.empty());
    EXPECT_EQ(ran.run.exit_code, 0u);
    EXPECT_EQ(ran.after.at("mss32.dll"), Bridge());
    EXPECT_EQ(ran.after.count("quayside.probe"), 0u) << "the write probe is removed again";
}

// The offer's Yes: -install with rights, then the launch; a declined prompt
// leaves the folder as it was and the launch still goes on.
TEST(ShippedRights, TheOffersYesInstallsWithRightsThenLaunches) {
    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted ? "accepted" : "declined");
        const Ran ran = RunWith({.elevation = emu::ElevationAnswer{accepted, 0}});
        ExpectRunAs(ran, "-install");
        ASSERT_FALSE(ran.boxes.empty());
        EXPECT_EQ(ran.boxes[0].style, kOfferStyle);
        EXPECT_EQ(ran.boxes.size(), accepted ? 1u : 2u);
        if (!accepted && ran.boxes.size() == 2) {
            EXPECT_EQ(ran.boxes[1].text.rfind("Nothing was changed.\r\nStopped: the game folder", 0), 0u)
                << ran.boxes[1].text;
        }
        EXPECT_EQ(ran.games, 1u);
        EXPECT_TRUE(ran.game_resumed);
        EXPECT_EQ(ran.run.exit_code, 0u);
    }
}

// CreateProcess refused with 740: the box says the game must run as an
// administrator and asks; Yes starts the launcher again with rights and the
// same command line, No ends as the refused start does.
TEST(ShippedRights, AGameThatMustRunAsAnAdministratorIsToldAndOffered) {
    struct Case {
        const char* name;
        std::uint32_t answer;
        std::optional<emu::ElevationAnswer> elevation;
        std::uint32_t exit_code;
        std::size_t boxes, elevated;
    };
    for (const Case& c : {Case{"yes, accepted", kIdYes, emu::ElevationAnswer{true, 0}, 0, 1, 1},
                          Case{"yes, declined", kIdYes, std::nullopt, 1, 2, 1},
                          Case{"no", kIdNo, std::nullopt, 1, 1, 0}}) {
        SCOPED_TRACE(c.name);
        const Ran ran = RunWith({.arguments = "-debug", .folder_refuses_changes = false, .elevation = c.elevation,
                                 .elevation_box_answer = c.answer, .game_needs_rights = true},
                                Files{});
        ASSERT_GE(ran.boxes.size(), 1u);
        const emu::MessageBoxCall& box = ran.boxes[0];
        EXPECT_EQ(box.caption, "Error");
        EXPECT_EQ(box.style, kStyleStop | kStyleYesNo);
        EXPECT_EQ(box.text.rfind("CreateProcess WinAPI failed to run gta-vc.exe.", 0), 0u) << box.text;
        EXPECT_NE(box.text.find("error 740"), std::string::npos) << box.text;
        EXPECT_NE(box.text.find("gta-vc.exe is set to run as an administrator"), std::string::npos) << box.text;
        EXPECT_NE(box.text.find("Start Quayside again with administrator rights?"), std::string::npos) << box.text;
        EXPECT_EQ(ran.boxes.size(), c.boxes);
        if (c.boxes == 2 && ran.boxes.size() == 2) {
            EXPECT_EQ(ran.boxes[1].text.rfind("The system's prompt for administrator rights was declined: the game "
                                              "was not started.",
                                              0),
                      0u)
                << ran.boxes[1].text;
        }
        EXPECT_EQ(ran.elevated.size(), c.elevated);
        if (c.elevated == 1) ExpectRunAs(ran, "-debug");
        EXPECT_EQ(ran.run.exit_code, c.exit_code);
        EXPECT_EQ(ran.games, 0u);
    }
}

TEST(ShippedRights, TheCheckFindsAGameThatMustRunAsAnAdministrator) {
    const Ran ran = RunWith({.arguments = "-check", .folder_refuses_changes = false, .game_needs_rights = true},
                            Files{});
    ASSERT_EQ(ran.boxes.size(), 1u);
    EXPECT_NE(ran.boxes[0].text.find("\"C:\\Games\\Vice City\\gta-vc.exe\" is set to run as an administrator (its "
                                     "Properties, Compatibility: \"Run this program as an administrator\")"),
              std::string::npos)
        << ran.boxes[0].text;
    EXPECT_TRUE(ran.elevated.empty()) << "the check starts nothing again";
}

}  // namespace
}  // namespace quayside::shipped
