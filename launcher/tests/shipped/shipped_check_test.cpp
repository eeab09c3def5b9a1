// quayside.exe -check, the shipped file, on a complete game folder, on a
// broken one (no version library, the game's own sound library in place of
// the bridge, a mistyped key) and on one with a sound provider in mss\ that
// imports a function the bridge lacks: the box and the report name each problem,
// the game started for the check is ended without having run, and nothing in
// the folder changes but the report.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "e2e/launcher_run.hpp"
#include "launcher/tests/shipped/check_folders.hpp"

namespace quayside::shipped {
namespace {

struct Checked {
    emu::RunResult run;
    std::string box, report;
    std::uint32_t style = 0;
};

// The work area of the emulated system's monitor; the default one when none.
Checked RunCheck(const CheckFolder& folder, std::optional<std::array<std::int32_t, 4>> work_area = std::nullopt) {
    ShippedLauncher launcher(folder.setup());
    folder.fill(launcher.game_folder());
    if (work_area) launcher.process().system().monitor_work_area = *work_area;
    EXPECT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    const auto before = e2e::FolderFiles(launcher.game_folder());
    Checked checked;
    checked.run = launcher.run();
    EXPECT_EQ(checked.run.status, emu::RunStatus::Exited) << checked.run.describe();
    EXPECT_EQ(checked.run.exit_code, 0u);
    const auto& boxes = launcher.process().message_boxes();
    EXPECT_EQ(boxes.size(), 1u);
    if (!boxes.empty()) {
        EXPECT_EQ(boxes[0].caption, "Quayside setup check");
        checked.box = boxes[0].text;
        checked.style = boxes[0].style;
    }
    checked.report = read_text(launcher.game_folder() / "quayside-check.txt");
    // The game was started only to learn its release, and ended without having run.
    for (const emu::ChildProcess* host : launcher.hosts()) {
        EXPECT_EQ(host->state, emu::ChildProcess::State::Ended);
        EXPECT_EQ(host->resumes, 0u);
        EXPECT_TRUE(host->memory->host_writes().empty()) << "the rehearsal writes into a copy";
    }
    EXPECT_EQ(launcher.hosts().size(), 1u);
    auto after = e2e::FolderFiles(launcher.game_folder());
    EXPECT_EQ(after.erase("quayside-check.txt"), 1u);
    EXPECT_EQ(after, before);
    return checked;
}

TEST(ShippedCheck, ACompleteFolderHasNoProblem) {
    const Checked checked = RunCheck(CompleteCheckFolder());
    // The summary, then the line naming the report file.
    EXPECT_EQ(checked.box.rfind("No problem found.\r\nThe whole report is in C:\\Games\\Vice City\\quayside-check.txt."
                                "\r\n",
                                0),
              0u)
        << checked.box;
    EXPECT_NE(checked.box.find("OK: mss32.dll is Quayside's sound-library bridge."), std::string::npos) << checked.box;
    EXPECT_NE(checked.box.find("\"C:\\Games\\Vice City\\gta-vc.exe\" is Vice City US 1.1."), std::string::npos)
        << checked.box;
    EXPECT_NE(checked.box.find("The whole report is in C:\\Games\\Vice City\\quayside-check.txt."), std::string::npos);
    EXPECT_EQ(checked.style, 0x40u) << "MB_OK | MB_ICONINFORMATION";
    EXPECT_EQ(checked.report.rfind("No problem found.\r\n", 0), 0u) << checked.report;
}

TEST(ShippedCheck, ABrokenFolderHasEachProblemNamed) {
    const Checked checked = RunCheck(BrokenCheckFolder());
    for (const std::string& piece :
         {std::string("Problem: vcversion.dll is missing"), std::string("Stops the launch: "),
          std::string("\"Unable to determine the version of gta-vc.exe. Quayside will not be executed.\""),
          std::string("Problem: mss32.dll is still the game's own sound library"),
          std::string("Problem: [Misc] Vehicles is no key of that section and is ignored (did you mean Vehicules?).")}) {
        EXPECT_NE(checked.box.find(piece), std::string::npos) << piece << "\n" << checked.box;
        EXPECT_NE(checked.report.find(piece), std::string::npos) << piece << "\n" << checked.report;
    }
    EXPECT_LT(checked.box.find("Stops the launch: "), checked.box.find("Problem: ")) << "worst first";
    EXPECT_EQ(checked.style, 0x10u) << "MB_OK | MB_ICONSTOP";
}

// A sound provider in mss\ that imports a function from mss32.dll that
// Quayside's mss32.dll does not export: the game would start, but the sound
// library would lose it. The other provider imports only what the bridge has.
TEST(ShippedCheck, AProviderImportingAFunctionTheBridgeLacksIsNamed) {
    const Checked checked = RunCheck(ProviderCheckFolder());
    const std::string finding =
        "Problem: mss\\reverb3.flt imports _AIL_set_sample_reverb@12 from mss32.dll, which Quayside's mss32.dll "
        "does not export: the game will start, but the sound library cannot load mss\\reverb3.flt, so that "
        "provider is lost.\r\n";
    EXPECT_EQ(checked.box.rfind("1 problem.\r\n", 0), 0u) << checked.box;
    EXPECT_NE(checked.box.find(finding), std::string::npos) << checked.box;
    EXPECT_NE(checked.report.find(finding), std::string::npos) << checked.report;
    EXPECT_EQ(checked.report.find("mssds3d.m3d"), std::string::npos) << checked.report;
    EXPECT_EQ(checked.style, 0x30u) << "MB_OK | MB_ICONEXCLAMATION";
}

// quayside.ini saved as UTF-16 (here with a mistyped key): the check names
// the encoding and reads the keys as the launch does (before, it read the
// bytes as nonsense, and its box stopped at the first zero byte).
TEST(ShippedCheck, AUtf16SettingsFileIsNamedAndReadAsTheLaunchReadsIt) {
    for (const bool big_endian : {false, true}) {
        SCOPED_TRACE(big_endian ? "big-endian" : "little-endian");
        CheckFolder folder = CompleteCheckFolder();
        const std::string text = folder.settings + "\r\n[Misc]\r\nVehicles=100\r\n";
        folder.settings = big_endian ? "\xFE\xFF" : "\xFF\xFE";
        for (const char c : text) {
            folder.settings += big_endian ? '\0' : c;
            folder.settings += big_endian ? c : '\0';
        }
        const Checked checked = RunCheck(folder);
        const std::string named = std::string("OK: quayside.ini is saved as UTF-16 ") +
                                  (big_endian ? "big-endian" : "little-endian") +
                                  ": the launcher reads it so and writes it back the same.";
        for (const std::string& piece :
             {named, std::string("Problem: [Misc] Vehicles is no key of that section and is ignored (did you mean "
                                 "Vehicules?).")}) {
            EXPECT_NE(checked.box.find(piece), std::string::npos) << piece << "\n" << checked.box;
            EXPECT_NE(checked.report.find(piece), std::string::npos) << piece << "\n" << checked.report;
        }
        EXPECT_EQ(checked.box.find('\0'), std::string::npos);
    }
}

// Started from a shortcut in another folder, with vcversion.dll beside the
// game as the player's readme says: the check tells the game's release as the
// launch will, and finds nothing wrong (it once called the game "not a
// supported release" there, as the launcher looked only in its own folders).
TEST(ShippedCheck, FromAShortcutTheReleaseIsToldWithVcversionBesideTheGame) {
    const CheckFolder folder = CompleteCheckFolder();
    GameFolderSetup setup = folder.setup();
    setup.settings = "[Exe]\r\nPath=.\\Vice City\\gta-vc.exe\r\n";
    setup.launcher_folder = "C:\\Tools\\Quayside";
    setup.current_folder = "C:\\Games";
    setup.version_library_folder = kGameFolder;
    ShippedLauncher launcher(setup);
    folder.fill(launcher.game_folder());
    ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    const emu::RunResult run = launcher.run();
    ASSERT_EQ(run.status, emu::RunStatus::Exited) << run.describe();
    const auto& boxes = launcher.process().message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind("No problem found.\r\n", 0), 0u) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("\"C:\\Games\\Vice City\\gta-vc.exe\" is Vice City US 1.1."), std::string::npos)
        << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("The whole report is in C:\\Tools\\Quayside\\quayside-check.txt."),
              std::string::npos)
        << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("OK: The launcher loads vcversion.dll from \"C:\\Games\\Vice City\\vcversion.dll\"."),
              std::string::npos)
        << boxes[0].text;
}

// A game that the system refuses to start: the check gives the launch's box
// with the system's reason.
TEST(ShippedCheck, AGameThatCannotBeStartedIsToldWithTheSystemsReason) {
    const CheckFolder folder = CompleteCheckFolder();
    ShippedLauncher launcher(folder.setup());
    folder.fill(launcher.game_folder());
    ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    launcher.process().fail_calls("CreateProcessW", {.from_call = 1, .count = 0, .error = 5});
    const emu::RunResult run = launcher.run();
    ASSERT_EQ(run.status, emu::RunStatus::Exited) << run.describe();
    const auto& boxes = launcher.process().message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    const std::string told =
        "Stops the launch: \"C:\\Games\\Vice City\\gta-vc.exe\" cannot be started: the launch would end with "
        "\"CreateProcess WinAPI failed to run gta-vc.exe. Starting \"C:\\Games\\Vice City\\gta-vc.exe\" failed: "
        "Access is denied. (error 5) Quayside will not be executed.\"";
    EXPECT_NE(boxes[0].text.find(told), std::string::npos) << boxes[0].text;
    EXPECT_NE(read_text(launcher.game_folder() / "quayside-check.txt").find(told), std::string::npos);
    EXPECT_TRUE(launcher.hosts().empty());
}

// The check tries one real protection change in the suspended game, where
// the launch patches first, and puts it back; a refusal (as security
// software gives it) stops the launch, said with the system's text.
TEST(ShippedCheck, AProtectionChangeIsTriedInTheGameAndARefusalIsTold) {
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "allowed");
        const CheckFolder folder = CompleteCheckFolder();
        ShippedLauncher launcher(folder.setup());
        folder.fill(launcher.game_folder());
        ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
        if (refused) launcher.process().fail_calls("VirtualProtectEx", {.from_call = 1, .count = 0, .error = 5});
        const emu::RunResult run = launcher.run();
        ASSERT_EQ(run.status, emu::RunStatus::Exited) << run.describe();
        const auto& boxes = launcher.process().message_boxes();
        ASSERT_EQ(boxes.size(), 1u);
        ASSERT_EQ(launcher.hosts().size(), 1u);
        const emu::ChildProcess& host = *launcher.hosts()[0];
        // The first escalator patch's code, in the release of the folder's game.
        const std::uint32_t place = standin::translate(folder.setup().variant, 0x4A6556);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> changes;
        for (const auto& call : host.memory_calls)
            if (call.function == "VirtualProtectEx") changes.push_back({call.address, call.size});
        char at[16];
        std::snprintf(at, sizeof at, "0x%X", place);
        if (refused) {
            EXPECT_EQ(changes, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{place, 5}}));
            const std::string told = std::string("Stops the launch: The system refuses the launch's changes to the "
                                                 "game's memory: changing the protection of 5 bytes of the game's "
                                                 "memory at ") +
                                     at + " failed: Access is denied. (error 5).";
            EXPECT_NE(boxes[0].text.find(told), std::string::npos) << boxes[0].text;
            EXPECT_EQ(boxes[0].style, 0x10u) << "MB_OK | MB_ICONSTOP";
        } else {
            // Changed and put back: the page's protection is the one it had.
            EXPECT_EQ(changes, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{place, 5}, {place, 5}}));
            const emu::Process fresh(emu::Process::Options{.variant = folder.setup().variant});
            EXPECT_EQ(host.memory->protection(place), fresh.protection(place));
            EXPECT_EQ(boxes[0].text.rfind("No problem found.\r\n", 0), 0u) << boxes[0].text;
        }
        EXPECT_EQ(host.state, emu::ChildProcess::State::Ended);
        EXPECT_EQ(host.resumes, 0u);
    }
}

// A vcversion.dll that lies only in the folder the launcher is started in is
// never loaded: the check says so, where it lies and where it belongs, and
// the release stays unknown as in the launch.
TEST(ShippedCheck, AVcversionOnlyInTheStartFolderIsAProblemWithItsFix) {
    const CheckFolder folder = CompleteCheckFolder();
    GameFolderSetup setup = folder.setup();
    setup.settings = "[Exe]\r\nPath=.\\Vice City\\gta-vc.exe\r\n";
    setup.launcher_folder = "C:\\Tools\\Quayside";
    setup.current_folder = "C:\\Games";
    setup.version_library_folder = "C:\\Games";
    ShippedLauncher launcher(setup);
    folder.fill(launcher.game_folder());
    ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    const emu::RunResult run = launcher.run();
    ASSERT_EQ(run.status, emu::RunStatus::Exited) << run.describe();
    const auto& boxes = launcher.process().message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    for (const std::string& piece :
         {std::string("Problem: vcversion.dll lies only in the folder the launcher is started in, \"C:\\Games\", where "
                      "the launcher loads no library from (a library there can be anyone's). Move it into the game "
                      "folder, \"C:\\Games\\Vice City\"."),
          std::string("Problem: vcversion.dll is missing"),
          std::string("\"Unable to determine the version of gta-vc.exe. Quayside will not be executed.\"")})
        EXPECT_NE(boxes[0].text.find(piece), std::string::npos) << piece << "\n" << boxes[0].text;
    EXPECT_EQ(boxes[0].text.find("The launcher loads vcversion.dll from"), std::string::npos) << boxes[0].text;
}

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A folder with many findings (the broken one and 24 keys that do not
// exist), on a monitor whose work area is 1040 pixels high and on one 600
// high: the short one shows the worst findings only, then how many more the
// report has; the report file's line is second in both; the report keeps all.
TEST(ShippedCheck, TheBoxFitsTheWorkAreaOfItsMonitor) {
    CheckFolder folder = BrokenCheckFolder();
    for (int i = 0; i < 24; ++i) folder.settings += "Unknown" + std::to_string(i) + "=1\r\n";
    const Checked tall = RunCheck(folder);
    const Checked small = RunCheck(folder, std::array<std::int32_t, 4>{0, 0, 800, 600});
    const std::vector<std::string> report = LinesOf(tall.report);
    ASSERT_GT(report.size(), 30u) << tall.report;  // the summary and more findings than the short box holds
    EXPECT_EQ(LinesOf(small.report), report);
    for (const Checked* checked : {&tall, &small}) {
        const std::vector<std::string> box = LinesOf(checked->box);
        ASSERT_GE(box.size(), 3u) << checked->box;
        EXPECT_EQ(box[0], report[0]) << "the summary first";
        EXPECT_EQ(box[1], "The whole report is in C:\\Games\\Vice City\\quayside-check.txt.") << checked->box;
    }
    // The findings a box shows: its lines below the first two, but for "... and N more".
    auto findings_shown = [](const std::vector<std::string>& lines) {
        return lines.size() - 2 - (lines.back().rfind("... and ", 0) == 0 ? 1 : 0);
    };
    const std::vector<std::string> box = LinesOf(small.box);
    // The worst findings, as the report has them in order, then the count of the rest.
    const std::size_t shown = findings_shown(box);
    EXPECT_GT(shown, 0u) << small.box;
    EXPECT_LT(shown, findings_shown(LinesOf(tall.box))) << "the short box shows fewer findings\n" << small.box;
    for (std::size_t i = 0; i < shown; ++i) EXPECT_EQ(box[2 + i], report[1 + i]) << i;
    EXPECT_EQ(box.back(), "... and " + std::to_string(report.size() - 1 - shown) + " more in quayside-check.txt.")
        << small.box;
    EXPECT_EQ(box[2].rfind("Stops the launch: ", 0), 0u) << box[2];
    EXPECT_EQ(small.style, 0x10u) << "MB_OK | MB_ICONSTOP";
}

}  // namespace
}  // namespace quayside::shipped
