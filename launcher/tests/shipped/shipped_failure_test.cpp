// The shipped quayside.exe on the launch's failure paths: each shows its box
// word for word (reached through the file's own delay-load thunks), ends with
// code 1 and ends the suspended host, which never runs. A settings file that
// another program holds open is reported and never written; a launch that
// shows the window stops where the window would be made.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "launcher/tests/shipped/shipped_launcher.hpp"

namespace quayside::shipped {
namespace {

constexpr std::uint32_t kStopBox = 0x10;  // MB_OK | MB_ICONSTOP

struct Box {
    std::string caption, text;
    std::uint32_t style;
    bool operator==(const Box&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Box& box) {
    return out << box.caption << " [" << box.style << "]: " << box.text;
}

std::vector<Box> BoxesOf(const emu::Process& process) {
    std::vector<Box> boxes;
    for (const auto& box : process.message_boxes()) boxes.push_back({box.caption, box.text, box.style});
    return boxes;
}

Box Fatal(const std::string& message) { return {"Error", message + "\rQuayside will not be executed.", kStopBox}; }

struct FailureCase {
    const char* name;
    standin::Variant variant;
    std::string settings;
    bool version_library;
    std::optional<emu::CallFailure> refused_writes;  // WriteProcessMemory
    Box box;
};

std::vector<FailureCase> FailureCases() {
    const std::string shipped = shipped_settings();
    return {
        {"vcversion.dll missing", standin::Variant::US10, shipped, false, std::nullopt,
         Fatal("Unable to determine the version of gta-vc.exe.")},
        {"a GTA III host", standin::Variant::GTA3_10, shipped, true, std::nullopt,
         Fatal("Unable to determine the version of gta-vc.exe.")},
        {"a fatal value", standin::Variant::US10, "[Misc]\r\nVehicules=300\r\n", true, std::nullopt,
         Fatal("Unable to change the number of vehicules.")},
        // From the sixth write on (after the stats and the four escalator patches): the first map limit.
        {"a write refused part-way", standin::Variant::US11, shipped, true,
         emu::CallFailure{.from_call = 6, .count = 0, .error = 5}, Fatal("Unable to change the number of buildings.")},
        {"an exception while applying", standin::Variant::US10, "[Misc]\r\nPeds=150\r\n[WavePath]\r\nabc=x.wav\r\n",
         true, std::nullopt, Fatal("Quayside encountered a general error.")},
    };
}

TEST(ShippedLaunchFailure, EachShowsItsBoxAndEndsTheSuspendedHost) {
    for (const FailureCase& c : FailureCases()) {
        SCOPED_TRACE(c.name);
        ShippedLauncher launcher({.variant = c.variant, .settings = c.settings, .version_library = c.version_library});
        ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
        if (c.refused_writes) launcher.process().fail_calls("WriteProcessMemory", *c.refused_writes);
        const emu::RunResult run = launcher.run();
        ASSERT_EQ(run.status, emu::RunStatus::Exited) << run.describe();
        EXPECT_EQ(run.exit_code, 1u);
        EXPECT_EQ(BoxesOf(launcher.process()), std::vector<Box>{c.box});
        const auto hosts = launcher.hosts();
        ASSERT_EQ(hosts.size(), 1u);
        EXPECT_EQ(hosts[0]->state, emu::ChildProcess::State::Ended);
        EXPECT_EQ(hosts[0]->exit_code, 0u);
        EXPECT_EQ(hosts[0]->resumes, 0u) << "the host never ran";
    }
}

TEST(ShippedLaunchFailure, AGTA3HostIsToldWithoutTheVersionLibrary) {
    ShippedLauncher launcher({.variant = standin::Variant::GTA3_11});
    ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    const emu::RunResult run = launcher.run();
    ASSERT_EQ(run.status, emu::RunStatus::Exited) << run.describe();
    EXPECT_EQ(BoxesOf(launcher.process()), std::vector<Box>{Fatal("Unable to determine the version of gta-vc.exe.")});
    EXPECT_EQ(launcher.process().find_module("vcversion.dll"), nullptr) << "told by its own signature";
}

TEST(ShippedLaunchFailure, AWriteRefusedPartWayIsReportedAndEveryProtectionPutBack) {
    ShippedLauncher launcher({.variant = standin::Variant::US11});
    ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    launcher.process().fail_calls("WriteProcessMemory", {.from_call = 6, .count = 0, .error = 5});
    const emu::RunResult run = launcher.run();
    ASSERT_EQ(run.status, emu::RunStatus::Exited) << run.describe();
    const auto hosts = launcher.hosts();
    ASSERT_EQ(hosts.size(), 1u);
    const emu::Process& host = *hosts[0]->memory;
    // The writes before it stay: the escalators' five no-operation bytes.
    for (std::uint32_t site : {0x4A6556u, 0x4A45B4u, 0x4A4953u, 0x4A4EC9u})
        EXPECT_EQ(host.read(standin::translate(standin::Variant::US11, site), 5), std::vector<std::uint8_t>(5, 0x90))
            << std::hex << site;
    const emu::Process before(emu::Process::Options{.variant = standin::Variant::US11});
    for (std::uint32_t page = standin::kImageBase; page < standin::kImageEnd; page += 0x1000)
        ASSERT_EQ(host.protection(page), before.protection(page)) << std::hex << page;
    // The memory component says why, in the debug output only.
    const auto& lines = launcher.process().debug_lines();
    const std::string reason = "Error in function 'WriteProcessMemory'. Code: 5. Message: \"Access is denied.";
    EXPECT_NE(std::find(lines.begin(), lines.end(), reason), lines.end()) << ::testing::PrintToString(lines);
}

TEST(ShippedLaunchFailure, ASettingsFileHeldOpenIsReportedAndNeverWritten) {
    const std::string settings = shipped_settings();
    ShippedLauncher launcher({.settings = settings});
    ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    launcher.process().files().hold_open(std::string(kGameFolder) + "\\quayside.ini");
    const emu::RunResult run = launcher.run();
    // Without a usable settings file the window is shown, which the emulator does not make.
    ASSERT_EQ(run.status, emu::RunStatus::NeedsWindow) << run.describe();
    const Box reported{"Quayside Launcher",
                       "Cannot open file \"C:\\Games\\Vice City\\quayside.ini\". The process cannot access the file "
                       "because it is being used by another process.",
                       kStopBox};
    EXPECT_EQ(BoxesOf(launcher.process()), std::vector<Box>{reported});
    EXPECT_TRUE(launcher.hosts().empty());
    EXPECT_EQ(read_text(launcher.game_folder() / "quayside.ini"), settings);
}

TEST(ShippedLaunchWindow, ShowingTheWindowStopsAtTheFirstWindowCallWithoutAHost) {
    for (const char* switch_text : {"-showconfig", "-SHOWCONFIG"}) {
        SCOPED_TRACE(switch_text);
        ShippedLauncher launcher({.arguments = switch_text});
        ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
        const emu::RunResult run = launcher.run();
        ASSERT_EQ(run.status, emu::RunStatus::NeedsWindow) << run.describe();
        EXPECT_EQ(run.window_call, "comctl32.dll!InitCommonControlsEx");
        EXPECT_NE(run.describe().find("comctl32.dll!InitCommonControlsEx"), std::string::npos);
        EXPECT_TRUE(launcher.hosts().empty());
        EXPECT_TRUE(launcher.process().message_boxes().empty());
    }
}

TEST(ShippedLauncherEmulation, ARunThatExhaustsItsBudgetSaysWhere) {
    ShippedLauncher launcher({.instruction_budget = 20'000});
    ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    const emu::RunResult run = launcher.run();
    ASSERT_EQ(run.status, emu::RunStatus::BudgetExhausted) << run.describe();
    ASSERT_TRUE(run.fault.has_value());
    EXPECT_EQ(run.fault->module.rfind("quayside.exe+0x", 0), 0u) << run.fault->module;
    EXPECT_NE(run.describe().find("instruction budget exhausted"), std::string::npos) << run.describe();
}

// The boxes reach MessageBoxA through the file's delay-load thunk; a slot
// without its thunk (as a faulty link leaves it) makes the first box a jump
// to address 0, which the run reports with the caller.
TEST(ShippedLauncherEmulation, ABrokenDelayLoadSlotFaultsWhereTheBoxWouldBeShown) {
    ShippedLauncher launcher({.version_library = false});
    ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    std::string error;
    const auto file = emu::read_pe_file(launcher_file().string(), error);
    ASSERT_TRUE(file) << error;
    std::vector<emu::PeImport> delayed;
    ASSERT_TRUE(file->delay_imports(delayed, error)) << error;
    const auto box = std::find_if(delayed.begin(), delayed.end(), [](const auto& i) { return i.name == "MessageBoxA"; });
    ASSERT_NE(box, delayed.end());
    launcher.process().write_u32(launcher.process().main_module() + box->iat_rva, 0);
    const emu::RunResult run = launcher.run();
    ASSERT_EQ(run.status, emu::RunStatus::Faulted) << run.describe();
    EXPECT_EQ(run.fault->kind, "execution of unmapped memory");
    EXPECT_EQ(run.fault->address, 0u);
    EXPECT_NE(run.fault->detail.find("(quayside.exe+0x"), std::string::npos) << run.fault->detail;
}

}  // namespace
}  // namespace quayside::shipped
