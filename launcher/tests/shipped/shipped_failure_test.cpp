// The shipped quayside.exe on the launch's failure paths: each shows its box
// word for word (reached through the file's own delay-load thunks), ends with
// code 1 and ends the suspended host, which never runs. A settings file that
// another program holds open is reported; one that cannot be written back
// does not stop the launch; a launch that shows the window stops where the
// window would be made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

#include "launcher/tests/expected_launch.hpp"
#include "launcher/tests/shipped/shipped_launcher.hpp"

namespace quayside::shipped {
namespace {

constexpr std::uint32_t kStopBox = 0x10;  // MB_OK | MB_ICONSTOP

Box Fatal(const std::string& message) { return {"Error", message + "\rQuayside will not be executed.", kStopBox}; }

// The calls on the host's memory of a launch of the shipped settings, in order.
const std::vector<emu::ChildProcess::MemoryCall>& ShippedLaunchCalls(standin::Variant variant) {
    static auto* calls = new std::map<standin::Variant, std::vector<emu::ChildProcess::MemoryCall>>();
    auto [it, added] = calls->try_emplace(variant);
    if (added) {
        ShippedLauncher launcher({.variant = variant});
        EXPECT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
        launcher.run();
        if (launcher.hosts().size() == 1) it->second = launcher.hosts()[0]->memory_calls;
    }
    return it->second;
}

// The first of the launch's calls of `function` that covers the base-layout
// address, and its number (from 1) among them; a planned failure of that call
// number hits it, as every such call of the launcher is one on the host.
struct CallOn {
    std::uint64_t number = 0;
    emu::ChildProcess::MemoryCall call;
};
CallOn CallNumberOn(standin::Variant variant, const std::string& function, std::uint32_t base_address) {
    const std::uint32_t address = standin::translate(variant, base_address);
    std::uint64_t number = 0;
    for (const auto& call : ShippedLaunchCalls(variant)) {
        if (call.function != function) continue;
        ++number;
        if (address >= call.address && address - call.address < std::max(call.size, 1u)) return {number, call};
    }
    ADD_FAILURE() << function << " on 0x" << std::hex << address << " is not among the launch's calls";
    return {};
}

// What the box says of a refused call, with the system's text of error 5.
std::string RefusalReason(const std::string& step, const emu::ChildProcess::MemoryCall& call) {
    char at[16];
    std::snprintf(at, sizeof at, "0x%X", call.address);
    const std::string bytes = std::to_string(call.size) + (call.size == 1 ? " byte" : " bytes");
    const std::string what = call.function == "WriteProcessMemory" ? "writing " + bytes + " into the game's memory at "
                             : call.function == "VirtualProtectEx"
                                 ? "changing the protection of " + bytes + " of the game's memory at "
                                 : "reading " + bytes + " of the game's memory at ";
    return "Step \"" + step + "\": " + what + at + " failed: Access is denied. (error 5)";
}

struct FailureCase {
    const char* name;
    standin::Variant variant;
    std::string settings;
    bool version_library;
    std::optional<emu::CallFailure> refused_writes;  // WriteProcessMemory
    Box box;
    // With refused writes: the step whose first write is refused, and its place (base layout).
    const char* refused_step = nullptr;
    std::uint32_t refused_place = 0;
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
         emu::CallFailure{.from_call = 6, .count = 0, .error = 5}, Fatal("Unable to change the number of buildings."),
         "Map limits: Buildings", 0x4C0309},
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
        Box box = c.box;
        if (c.refused_step) {
            const std::string reason =
                RefusalReason(c.refused_step, CallNumberOn(c.variant, "WriteProcessMemory", c.refused_place).call);
            box = Fatal(box.text.substr(0, box.text.find('\r')) + "\r" + reason);
        }
        const emu::RunResult run = launcher.run();
        ASSERT_EQ(run.status, emu::RunStatus::Exited) << run.describe();
        EXPECT_EQ(run.exit_code, 1u);
        EXPECT_EQ(BoxesOf(launcher.process()), std::vector<Box>{box});
        const auto hosts = launcher.hosts();
        ASSERT_EQ(hosts.size(), 1u);
        EXPECT_EQ(hosts[0]->state, emu::ChildProcess::State::Ended);
        EXPECT_EQ(hosts[0]->exit_code, 0u);
        EXPECT_EQ(hosts[0]->resumes, 0u) << "the host never ran";
        EXPECT_EQ(launcher.process().message_boxes().at(0).owner, 0u) << "no owner window";
        const emu::Process& memory = *hosts[0]->memory;
        if (c.box == Fatal("Unable to determine the version of gta-vc.exe.")) {
            EXPECT_TRUE(memory.host_writes().empty()) << "nothing is written into a host of no known release";
        } else if (!c.refused_writes) {
            // What was applied before the report stays, and nothing after it.
            const standin::HostImage image(memory.read(standin::kImageBase, standin::kImageSize));
            EXPECT_EQ(testing::LaunchImageMismatch(testing::ExpectedLaunchOf(c.variant, c.settings), image), "");
        }
    }
}

// The pedestrians limit is applied before the wave paths, whose key of
// letters ends the launch: it stays applied.
TEST(ShippedLaunchFailure, StepsBeforeTheGeneralErrorStayApplied) {
    ShippedLauncher launcher({.settings = "[Misc]\r\nPeds=150\r\n[WavePath]\r\nabc=x.wav\r\n"});
    ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    launcher.run();
    ASSERT_EQ(launcher.hosts().size(), 1u);
    EXPECT_EQ(launcher.hosts()[0]->memory->read_u32(0x4C02C8), 150u);
}

// ---- a system call refused, at a call found in a launch of the shipped settings ----

struct RefusedCall {
    const char* name;
    standin::Variant variant;
    const char* function;
    std::uint32_t place;  // base layout: the first call on it is refused
    std::vector<int> codes;  // the boxes, in order; a fatal one last
    const char* step;  // the step the box names with the refused call
};

std::vector<RefusedCall> RefusedCalls() {
    using V = standin::Variant;
    return {
        // Warnings: the box, then the launch goes on to the resume.
        {"the stats write", V::US10, "WriteProcessMemory", 0x4CC1CD, {10}, "Stats"},
        {"the first escalator write", V::US11, "WriteProcessMemory", 0x4A6556, {11}, "Escalators"},
        {"the user folder write", V::AUS10, "WriteProcessMemory", 0x6D63D8, {6}, "User folder"},
        {"the money colour's red write", V::GER10, "WriteProcessMemory", 0x5582AF, {13}, "Appearance: HUD colours"},
        // Fatal: each map limit that does not read back, streaming memory.
        {"the dummys write", V::GER11, "WriteProcessMemory", 0x4C036C, {105}, "Map limits: Dummys"},
        {"the pointer nodes write", V::US10, "WriteProcessMemory", 0x4C0284, {114}, "Map limits: PtrNode"},
        {"the entry info nodes write", V::US11, "WriteProcessMemory", 0x4C02A6, {115}, "Map limits: EntryInfoNode"},
        {"the peds write", V::AUS10, "WriteProcessMemory", 0x4C02C8, {116}, "Map limits: Peds"},
        {"the vehicules write", V::GER10, "WriteProcessMemory", 0x4C02EA, {117}, "Map limits: Vehicules"},
        {"the treadables write", V::GER11, "WriteProcessMemory", 0x4C032B, {118}, "Map limits: Treadables"},
        {"the objects write", V::US10, "WriteProcessMemory", 0x4C034A, {119}, "Map limits: Objects"},
        {"the audio script objects write", V::US11, "WriteProcessMemory", 0x4C038E, {120},
         "Map limits: AudioScriptObj"},
        {"the collision models write", V::AUS10, "WriteProcessMemory", 0x4C03B0, {121}, "Map limits: ColModel"},
        {"the streaming memory write", V::GER10, "WriteProcessMemory", 0x410789, {113}, "Streaming memory"},
        // A refused read or protection change loses the host: the general
        // error, with the step and the system's text.
        {"the stats read-back", V::GER11, "ReadProcessMemory", 0x4CC1CD, {100}, "Stats"},
        {"the buildings protection change", V::US10, "VirtualProtectEx", 0x4C0309, {100}, "Map limits: Buildings"},
    };
}

TEST(ShippedLaunchFailure, ARefusedCallShowsItsBoxesAndTheLaunchGoesOnOnlyAfterWarnings) {
    for (const RefusedCall& c : RefusedCalls()) {
        SCOPED_TRACE(c.name);
        const auto [number, refused] = CallNumberOn(c.variant, c.function, c.place);
        ShippedLauncher launcher({.variant = c.variant});
        ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
        launcher.process().fail_calls(c.function, {.from_call = number, .count = 1, .error = 5});
        const emu::RunResult run = launcher.run();
        ASSERT_EQ(run.status, emu::RunStatus::Exited) << run.describe();
        const bool fatal = c.codes.back() / 100 == 1;
        EXPECT_EQ(run.exit_code, fatal ? 1u : 0u);
        std::vector<Box> expected;
        for (const int code : c.codes)
            expected.push_back({testing::ExpectedBoxCaption(code),
                                testing::ExpectedBoxText(code, RefusalReason(c.step, refused)),
                                testing::ExpectedBoxStyle(code)});
        EXPECT_EQ(BoxesOf(launcher.process()), expected);
        for (const auto& box : launcher.process().message_boxes()) EXPECT_EQ(box.owner, 0u) << "no owner window";
        const auto hosts = launcher.hosts();
        ASSERT_EQ(hosts.size(), 1u);
        EXPECT_EQ(hosts[0]->state, fatal ? emu::ChildProcess::State::Ended : emu::ChildProcess::State::Running);
        EXPECT_EQ(hosts[0]->resumes, fatal ? 0u : 1u);
        EXPECT_EQ(CallsOutsideTheSuspension(*hosts[0]), std::vector<std::string>{});
        // The memory component says which call failed, in the debug output only.
        const std::string reason = std::string("Error in function '") + c.function + "'. Code: 5.";
        const auto& lines = launcher.process().debug_lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(reason, 0) == 0; }))
            << ::testing::PrintToString(lines);
    }
}

TEST(ShippedLaunchFailure, AGameThatCannotBeStartedIsToldAndNothingIsLeft) {
    ShippedLauncher launcher;
    ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    launcher.process().fail_calls("CreateProcessW", {.from_call = 1, .count = 0, .error = 5});
    const emu::RunResult run = launcher.run();
    ASSERT_EQ(run.status, emu::RunStatus::Exited) << run.describe();
    EXPECT_EQ(run.exit_code, 1u);
    // The system's reason on the line after the message, and in the debug output.
    EXPECT_EQ(BoxesOf(launcher.process()),
              std::vector<Box>{Fatal("CreateProcess WinAPI failed to run gta-vc.exe.\rStarting \"C:\\Games\\Vice "
                                     "City\\gta-vc.exe\" failed: Access is denied. (error 5)")});
    EXPECT_EQ(launcher.process().message_boxes().at(0).owner, 0u);
    EXPECT_TRUE(launcher.hosts().empty());
    const auto& lines = launcher.process().debug_lines();
    const std::string reason = "Error in function 'CreateProcess'. Code: 5. Message: \"Access is denied.";
    EXPECT_NE(std::find(lines.begin(), lines.end(), reason), lines.end()) << ::testing::PrintToString(lines);
}

// A refused resume is not told: the game, never run, is ended when the launcher ends.
TEST(ShippedLaunchFailure, AResumeRefusedEndsTheGameWithoutABox) {
    ShippedLauncher launcher({.variant = standin::Variant::GER11});
    ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    launcher.process().fail_calls("ResumeThread", {.from_call = 1, .count = 0, .error = 5});
    const emu::RunResult run = launcher.run();
    ASSERT_EQ(run.status, emu::RunStatus::Exited) << run.describe();
    EXPECT_TRUE(launcher.process().message_boxes().empty());
    const auto hosts = launcher.hosts();
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(hosts[0]->state, emu::ChildProcess::State::Ended);
    EXPECT_EQ(hosts[0]->exit_code, 0u);
    EXPECT_EQ(hosts[0]->resumes, 0u);
    // It was written in full before the resume was tried.
    const standin::HostImage image(hosts[0]->memory->read(standin::kImageBase, standin::kImageSize));
    EXPECT_EQ(testing::LaunchImageMismatch(testing::ExpectedLaunchOf(standin::Variant::GER11, shipped_settings()), image),
              "");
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

// The run stops where the window would be made, before anything could be
// written: that the file is then never written over is shown by the wine
// layers, which drive the window (the other program lets go of the file
// after the box, and Apply or Launch still leave it alone).
TEST(ShippedLaunchFailure, ASettingsFileHeldOpenIsReportedBeforeTheWindow) {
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

// Another program reads the file and shares reading only: the launcher reads
// it, and its write-back before the launch is refused. The box says so, and
// the game is launched with the settings as read; the file is left as it is.
TEST(ShippedLaunchFailure, ASettingsFileThatCannotBeWrittenBackStillLaunchesWithItsSettings) {
    const std::string settings = "[Exe]\r\nPath=.\\gta-vc.exe\r\nShowConfig=0\r\n[Misc]\r\nPeds=150\r\n";
    ShippedLauncher launcher({.variant = standin::Variant::US11, .settings = settings});
    ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    constexpr std::uint32_t kShareRead = 1, kGenericRead = 0x80000000u;
    launcher.process().files().hold_open(std::string(kGameFolder) + "\\quayside.ini", kShareRead, kGenericRead);
    const emu::RunResult run = launcher.run();
    ASSERT_EQ(run.status, emu::RunStatus::Exited) << run.describe();
    EXPECT_EQ(run.exit_code, 0u);
    const Box refused{"Quayside Launcher",
                      "Cannot create file \"C:\\Games\\Vice City\\quayside.ini\". The process cannot access the "
                      "file because it is being used by another process.",
                      kStopBox};
    EXPECT_EQ(BoxesOf(launcher.process()), std::vector<Box>{refused});
    ASSERT_EQ(launcher.hosts().size(), 1u);
    EXPECT_EQ(launcher.hosts()[0]->resumes, 1u);
    EXPECT_EQ(launcher.hosts()[0]->memory->read_u32(standin::translate(standin::Variant::US11, 0x4C02C8)), 150u);
    const standin::HostImage image(launcher.hosts()[0]->memory->read(standin::kImageBase, standin::kImageSize));
    EXPECT_EQ(testing::LaunchImageMismatch(testing::ExpectedLaunchOf(standin::Variant::US11, settings), image), "");
    EXPECT_EQ(read_text(launcher.game_folder() / "quayside.ini"), settings);
}

// ---- no game left behind ----

// Ended from outside (the task manager) while its warning box waits, before
// it lets the game run: the game, held in a job of the launcher's that ends
// it when the launcher's handle goes, ends with it instead of staying
// suspended and invisible.
TEST(ShippedLaunchJob, ALauncherEndedBeforeTheResumeLeavesNoGame) {
    const auto [number, refused] = CallNumberOn(standin::Variant::US10, "WriteProcessMemory", 0x4CC1CD);
    ShippedLauncher launcher({.variant = standin::Variant::US10});
    ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    launcher.process().fail_calls("WriteProcessMemory", {.from_call = number, .count = 1, .error = 5});
    launcher.process().end_at_call("MessageBoxW", 1, 1);  // the warning of the stats
    const emu::RunResult run = launcher.run();
    ASSERT_EQ(run.status, emu::RunStatus::Exited) << run.describe();
    EXPECT_EQ(run.exit_code, 1u);
    ASSERT_EQ(launcher.hosts().size(), 1u);
    const emu::ChildProcess& host = *launcher.hosts()[0];
    EXPECT_EQ(host.state, emu::ChildProcess::State::Ended) << "a suspended game was left behind";
    EXPECT_EQ(host.exit_code, 0u);
    EXPECT_EQ(host.resumes, 0u);
}

// A launch that goes through lets the game out of the job before the resume:
// the game runs on after the launcher's end.
TEST(ShippedLaunchJob, AResumedGameOutlivesTheLauncher) {
    ShippedLauncher launcher({.variant = standin::Variant::GER10});
    ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    const emu::RunResult run = launcher.run();
    ASSERT_EQ(run.status, emu::RunStatus::Exited) << run.describe();
    EXPECT_EQ(run.exit_code, 0u);
    ASSERT_EQ(launcher.hosts().size(), 1u);
    const emu::ChildProcess& host = *launcher.hosts()[0];
    EXPECT_EQ(host.jobs, 1u) << "held in a job until the resume";
    EXPECT_EQ(host.resumes, 1u);
    EXPECT_EQ(host.state, emu::ChildProcess::State::Running);
}

// The setup check's game is held the same way: a launcher ended in the middle
// of the check (here while it reads the game's memory) leaves no game.
TEST(ShippedLaunchJob, ACheckEndedHalfWayLeavesNoGame) {
    ShippedLauncher launcher({.variant = standin::Variant::US11, .arguments = "-check"});
    ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    launcher.process().end_at_call("ReadProcessMemory", 3, 1);
    const emu::RunResult run = launcher.run();
    ASSERT_EQ(run.status, emu::RunStatus::Exited) << run.describe();
    EXPECT_TRUE(launcher.process().message_boxes().empty()) << "ended before its box";
    ASSERT_EQ(launcher.hosts().size(), 1u);
    EXPECT_EQ(launcher.hosts()[0]->state, emu::ChildProcess::State::Ended);
    EXPECT_EQ(launcher.hosts()[0]->resumes, 0u);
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
    const auto box = std::find_if(delayed.begin(), delayed.end(), [](const auto& i) { return i.name == "MessageBoxW"; });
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
