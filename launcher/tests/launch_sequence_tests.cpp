// The launch sequence against in-memory stand-in hosts: what it writes, in
// which order it stops, which boxes it shows, and what becomes of the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "launcher/ErrorReport.hpp"
#include "launcher/LaunchSequence.hpp"
#include "launcher/StartedHost.hpp"
#include "launcher/memory/GTAMemory.hpp"
#include "launcher/memory/image_process_memory.hpp"
#include "launcher/tests/expected_launch.hpp"

namespace quayside {
namespace {

using testing::ExpectedLaunchOf;
using testing::LaunchImageMismatch;

// Runs the whole launch sequence against host images held in memory and checks what the host, the
// boxes and the settings file look like afterwards. FakeLaunchSystem plays everything outside the
// host's memory, records the steps and starts the host; TGTAMemory reads and writes that host
// through the same ImageProcessMemory. A Launch ties them together for a single run, and its
// Mismatch compares the image with one that ExpectedLaunchOf works out separately from the same
// settings text. Faults are set up on a Launch before Run, since StartHostSuspended arms them on
// the new host.
constexpr const char* kPersonal = "C:\\Users\\player\\Documents";

std::string FileText(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The quayside.ini that ships, and the test fixture with a few overrides.
std::string ShippedSettingsText() { return FileText(QUAYSIDE_SHIPPED_SETTINGS); }
std::string OverrideSettingsText() { return FileText(QUAYSIDE_OVERRIDE_SETTINGS); }

SettingsFile ParseSettings(const std::string& text) {
    SettingsFile settings;
    settings.LoadFromText(text);
    return settings;
}

// The host program of the tests, in a folder with a blank in its name.
constexpr const char* kHostProgram = "C:\\Games\\Vice City\\gta-vc.exe";

// Everything around the host memory, recorded; the host is started and ended
// as the program does (TStartedHost over the in-memory system), and a fatal
// report or the end of the launcher terminates a host that was not resumed.
class FakeLaunchSystem : public LaunchSystem {
public:
    FakeLaunchSystem(ImageProcessMemory& images, standin::Variant variant) : images_(images), started_(images) {
        images_.add_program(HostCommandLine(kHostProgram, ""), variant);
    }

    // Set up by the test.
    std::string personal = kPersonal;
    std::set<std::string> directories;
    std::map<std::string, std::string> files;
    bool start_fails = false;
    bool resume_fails = false;
    // Kept as addresses until the start, because the host's handle does not exist before. They are
    // final addresses, so a test with base-layout addresses has to pass them through Launch::At.
    std::vector<HostAddress> failing_writes;  // final addresses in the started host
    std::vector<HostAddress> failing_reads;   // final addresses in the started host
    // Counts from 0, so 0 is the first protection change after the start and 40 the forty-first;
    // -1 means that none fails.
    int failing_protection = -1;              // the n-th protection change after the start fails

    // Seen by the test.
    std::vector<std::string> events;
    std::vector<int> reports;
    std::vector<std::string> reasons;  // of each report, in order
    std::vector<std::string> saved_texts;
    HostHandle host = 0;
    // Remembers the process itself, since the launcher's handle is closed when the host is ended;
    // the images can still be asked for the process by this id.
    std::uint32_t host_id = 0;
    // Starts as true, the value that would leave the host running, so the tests that expect a
    // terminated host also prove that the sequence turned it off before the launcher ended.
    bool keep_host = true;
    bool resumed = false;
    bool ended = false;

    void HideLauncher() override { events.push_back("hide"); }
    std::string GetPersonalFolder() override { return personal; }
    bool DirectoryExists(const std::string& path) override { return directories.count(path) != 0; }
    bool MakeDirectory(const std::string& path) override {
        events.push_back("mkdir " + path);
        directories.insert(path);
        return true;
    }
    bool CopyFileIfAbsent(const std::string& source, const std::string& target) override {
        if (files.count(target) || !files.count(source)) return false;
        events.push_back("copy " + source);
        files[target] = files[source];
        return true;
    }
    bool StartHostSuspended() override {
        events.push_back("start");
        if (start_fails || !started_.Start(kHostProgram, "")) return false;
        host = started_.Process();
        host_id = images_.process(host)->id;
        for (HostAddress at : failing_writes) images_.fail_writes_in(host, at, 1);
        for (HostAddress at : failing_reads) images_.fail_reads_in(host, at, 1);
        if (failing_protection >= 0) {
            const std::size_t failing = images_.protect_calls() + static_cast<std::size_t>(failing_protection);
            images_.fail_protect = [failing](std::size_t call) { return call == failing; };
        }
        return true;
    }
    HostHandle HostProcess() override { return started_.Process(); }
    bool ResumeHost() override {
        events.push_back("resume");
        resumed = !resume_fails && started_.Resume();
        return resumed;
    }
    void SetKeepHost(bool keep) override { keep_host = keep; }
    void ReportError(int code, const std::string& reason) override {
        reports.push_back(code);
        reasons.push_back(reason);
        if (ClassOfError(code) == ErrorClass::Fatal) EndLauncher();
    }
    void SaveSettings(const SettingsFile& settings) override { saved_texts.push_back(settings.ToText()); }
    void Terminate() override { EndLauncher(); }

    // Seen through the process, whatever became of the launcher's handle.
    ImageProcessMemory::Process& Host() { return *images_.process_by_id(host_id); }
    // May be asked when no host was started, since the id is tested first. Host and HostImage have
    // no such test and need a start that succeeded.
    bool HostTerminated() { return host_id != 0 && Host().terminated; }
    standin::HostImage& HostImage() { return Host().image; }

private:
    void EndLauncher() {
        ended = true;
        if (!keep_host) started_.Terminate();
    }

    ImageProcessMemory& images_;
    TStartedHost started_;
};

// A host that already runs when the launcher starts: its process and its window.
HostHandle AddRunningHost(ImageProcessMemory& images, std::optional<standin::Variant> variant) {
    if (!variant) return 0;
    // The window is tied to the process by its id, so a component that looks for the game's window
    // is led to this host. That makes it possible to test a launch beside a game that is already
    // open.
    const HostHandle running = images.add_process(*variant);
    images.add_window("Grand theft auto 3", "GTA: Vice City", images.process(running)->id);
    return running;
}

// One launch against a fresh stand-in host.
struct Launch {
    explicit Launch(standin::Variant variant = standin::Variant::US10, const std::string& text = OverrideSettingsText(),
                    std::optional<standin::Variant> running_variant = std::nullopt)
        : variant(variant),
          text(text),
          running(AddRunningHost(images, running_variant)),
          system(images, variant),
          settings(ParseSettings(text)) {}

    LaunchOutcome Run(bool use_debug_scm = false) {
        outcome = RunLaunchSequence(system, memory, settings, use_debug_scm);
        return outcome;
    }
    standin::HostImage& Image() { return system.HostImage(); }
    HostAddress At(HostAddress base) const { return standin::translate(variant, base); }
    // Empty when the host holds exactly what the launch must leave.
    std::string Mismatch(testing::ExpectedLaunchOptions options = {}) {
        return LaunchImageMismatch(ExpectedLaunchOf(variant, text, options), Image());
    }

    // The order of these members is the order in which they are built: the running host is in
    // images before memory is made. memory and system refer to images, and memory to version, so
    // those two are declared above them and destroyed after them.
    standin::Variant variant;
    std::string text;
    ImageProcessMemory images;
    HostHandle running;
    StandinVersionLibrary version{images};
    TGTAMemory memory{images, version};
    FakeLaunchSystem system;
    SettingsFile settings;
    LaunchOutcome outcome;
};

std::string WithMisc(const std::string& lines) { return "[Exe]\r\nPath=x\r\n[Misc]\r\n" + lines; }

// ---- the whole launch ----

class LaunchOnEveryRelease : public ::testing::TestWithParam<standin::Variant> {};

TEST_P(LaunchOnEveryRelease, ExampleSettingsLeaveExactlyTheExpectedWrites) {
    Launch launch(GetParam());
    const LaunchOutcome outcome = launch.Run();
    EXPECT_EQ(outcome.fatal_code, 0);
    EXPECT_TRUE(outcome.warnings.empty());
    EXPECT_TRUE(outcome.resumed);
    EXPECT_TRUE(launch.system.keep_host);
    EXPECT_FALSE(launch.system.HostTerminated());
    EXPECT_EQ(launch.Mismatch(), "");
}

INSTANTIATE_TEST_SUITE_P(ViceCity, LaunchOnEveryRelease, ::testing::ValuesIn(standin::kViceCityVariants),
                         [](const auto& info) { return std::string(standin::variant_name(info.param)); });

TEST(LaunchSequence, StepsRunInOrderAndTheLauncherEnds) {
    Launch launch;
    launch.Run();
    // No copy event appears because files is empty and there is nothing to seed the new folder
    // with. The vector is compared whole, so an extra step or a swapped one fails.
    EXPECT_EQ(launch.system.events,
              (std::vector<std::string>{"hide", std::string("mkdir ") + kPersonal + "\\Quayside User Files", "start",
                                        "resume"}));
    EXPECT_TRUE(launch.system.ended);
}

TEST(LaunchSequence, EverySettingAndSwitchIsWrittenAsConfigured) {
    // Some values sit at an edge: Streaming=255 is the highest that passes, as 256 is a fatal row
    // below, and the entrance weapons take 36 and 0, the two ends of the range that
    // EveryEntranceWeaponWritesItsModel goes through.
    Launch launch(standin::Variant::GER11,
                  "[Exe]\r\nLangRus=1\r\n[Misc]\r\nStreaming=255\r\nBuildings=$2000\r\nVehicules=200\r\n"
                  "HeliHeight=750.5\r\nVisibleWaterOpacity=0.25\r\nUserPath=\\QS\r\n"
                  "[Weapons]\r\nCop1=20\r\nEntWeap1=36\r\nEntWeap2=0\r\n[HUD]\r\nmoneyR=300\r\nwblinkG=7\r\n");
    EXPECT_EQ(launch.Run(true).fatal_code, 0);
    EXPECT_TRUE(launch.outcome.warnings.empty());  // moneyR 300 is red 44, and reads back so
    EXPECT_EQ(launch.Mismatch({.use_debug_scm = true}), "");
    // Red is the lowest byte of the colour, and the setting keeps its low 8 bits: 300 is 0x12C,
    // and 0x12C & 0xFF is 0x2C, which is 44.
    EXPECT_EQ(launch.memory.HUD().MoneyText()->Color() & 0xFF, 44);
}

// ---- failures: fatal ones stop the launch and end the host ----

struct FatalCase {
    const char* name;
    standin::Variant variant;
    std::string settings;
    int code;
    bool host_started;
    // False where the launch ends before the settings are written back. In the rows below that is
    // a release that is not accepted; the limit and name rows end after the write.
    bool settings_saved;
};

class LaunchFatal : public ::testing::TestWithParam<FatalCase> {};

TEST_P(LaunchFatal, ReportsTheCodeAndTerminatesTheHost) {
    const FatalCase& c = GetParam();
    Launch launch(c.variant, c.settings);
    const LaunchOutcome outcome = launch.Run();
    EXPECT_EQ(outcome.fatal_code, c.code);
    EXPECT_EQ(launch.system.reports.back(), c.code);
    EXPECT_FALSE(outcome.resumed);
    EXPECT_EQ(launch.system.host != 0, c.host_started);
    if (c.host_started) {
        EXPECT_TRUE(launch.system.HostTerminated());
    }
    EXPECT_EQ(launch.system.saved_texts.size(), c.settings_saved ? 1u : 0u);
}

// The first rows fail on the release, the next on limits outside 0 to 255, and the rest on names
// and keys. A key of letters is fatal in [WavePath] and [WaveTable], whereas [Cutscenes] passes
// over it (see abc=ignored in a later test) and knows fin as the key of the finale. The 26-letter
// names are longer than their slots.
INSTANTIATE_TEST_SUITE_P(
    Rows, LaunchFatal,
    ::testing::Values(
        FatalCase{"unknown_release", standin::Variant::Unrecognised, "", errVersion, true, false},
        FatalCase{"gta3_10", standin::Variant::GTA3_10, "", errVersion, true, false},
        FatalCase{"gta3_11", standin::Variant::GTA3_11, "", errVersion, true, false},
        FatalCase{"vehicules_300", standin::Variant::US10, WithMisc("Vehicules=300\r\n"), errVehicules, true, true},
        FatalCase{"vehicules_negative", standin::Variant::US11, WithMisc("Vehicules=-1\r\n"), errVehicules, true,
                  true},
        FatalCase{"treadables_256", standin::Variant::AUS10, WithMisc("Treadables=256\r\n"), errTreadables, true,
                  true},
        FatalCase{"streaming_256", standin::Variant::GER10, WithMisc("Streaming=256\r\n"), errStreaming, true, true},
        FatalCase{"wave_path_key_of_letters", standin::Variant::US10, "[WavePath]\r\nabc=x.wav\r\n", errGeneral,
                  true, true},
        FatalCase{"sound_name_longer_than_slot", standin::Variant::US10,
                  "[WaveTable]\r\n0=ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n", errSoundName, true, true},
        FatalCase{"cutscene_name_longer_than_slot", standin::Variant::US10,
                  "[Cutscenes]\r\n3=ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n", errSoundName, true, true},
        FatalCase{"finale_name_longer_than_slot", standin::Variant::US10,
                  "[Cutscenes]\r\nfin=ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n", errSoundName, true, true},
        FatalCase{"sound_name_key_of_letters", standin::Variant::US10, "[WaveTable]\r\nx=ab\r\n", errGeneral, true,
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST may share the name with the parameterised suite, because GoogleTest puts the
// instantiation's prefix before that one (Rows/LaunchFatal). Here no host exists, so host stays 0
// and nothing is there to be ended.
TEST(LaunchFatal, HostThatCannotStartIsReportedWithNothingToTerminate) {
    Launch launch;
    launch.system.start_fails = true;
    EXPECT_EQ(launch.Run().fatal_code, errCreateProcess);
    EXPECT_EQ(launch.system.host, 0u);
    EXPECT_TRUE(launch.system.saved_texts.empty());
}

TEST(LaunchFatal, MissingVersionLibraryEndsWithTheVersionError) {
    // One part of the version library is taken away per round: 0 the library, 1 the detecting
    // export, 2 the adjusting export. The host is already started when the release is asked for,
    // so it has to be ended in all three.
    for (int missing = 0; missing < 3; ++missing) {
        Launch launch;
        launch.version.library_present = missing != 0;
        launch.version.detect_export_present = missing != 1;
        launch.version.adjust_export_present = missing != 2;
        EXPECT_EQ(launch.Run().fatal_code, errVersion) << missing;
        EXPECT_TRUE(launch.system.HostTerminated());
        EXPECT_TRUE(launch.system.saved_texts.empty());
    }
}

// Each map limit whose write does not reach the host ends the launch with its code.
struct LimitCase {
    const char* key;
    HostAddress base;
    int code;
};

class LaunchLimitReadBack : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LaunchLimitReadBack, ReportsTheLimitsCode) {
    // 77 is within 0 to 255, so the limits that refuse 300 or 256 do not refuse the value itself,
    // and the code stands for the failed write. At moves the base address to US11, because
    // failing_writes takes final addresses.
    Launch launch(standin::Variant::US11, WithMisc(std::string(GetParam().key) + "=77\r\n"));
    launch.system.failing_writes.push_back(launch.At(GetParam().base));
    EXPECT_EQ(launch.Run().fatal_code, GetParam().code);
    EXPECT_TRUE(launch.system.HostTerminated());
}

INSTANTIATE_TEST_SUITE_P(
    Limits, LaunchLimitReadBack,
    ::testing::Values(LimitCase{"Buildings", 0x4C0309, errBuildings}, LimitCase{"Dummys", 0x4C036C, errDummys},
                      LimitCase{"PtrNode", 0x4C0284, errPtrNode},
                      LimitCase{"EntryInfoNode", 0x4C02A6, errEntryInfoNode}, LimitCase{"Peds", 0x4C02C8, errPeds},
                      LimitCase{"Vehicules", 0x4C02EA, errVehicules},
                      LimitCase{"Treadables", 0x4C032B, errTreadables}, LimitCase{"Objects", 0x4C034A, errObjects},
                      LimitCase{"AudioScriptObj", 0x4C038E, errAudioScriptObj},
                      LimitCase{"ColModel", 0x4C03B0, errColModel}, LimitCase{"Streaming", 0x410789, errStreaming}),
    [](const auto& info) { return std::string(info.param.key); });

TEST(LaunchFatal, HandlingIdentifierLongerThanItsRecordEndsTheLaunch) {
    // A first launch supplies the name that record 0 really has, so that the key finds a record.
    // The new name has 16 letters, more than the 14 bytes of a record.
    Launch probe;
    probe.Run();
    const std::string first = probe.memory.System().GetHandlingName(0);
    ASSERT_FALSE(first.empty());
    Launch launch(standin::Variant::US10, "[CarHandling]\r\n" + first + "=ABCDEFGHIJKLMNOP\r\n");
    EXPECT_EQ(launch.Run().fatal_code, errHandling);
}

TEST(LaunchFatal, StepsBeforeTheGeneralErrorStayApplied) {
    // The steps run in a fixed order and are not rolled back: Peds and wave path 0 are written
    // before the key abc ends the launch. The host is terminated, but its image stays readable
    // through the process id.
    Launch launch(standin::Variant::US10, WithMisc("Peds=222\r\n") + "[WavePath]\r\n0=a.wav\r\nabc=x.wav\r\n");
    EXPECT_EQ(launch.Run().fatal_code, errGeneral);
    EXPECT_EQ(launch.Image().u32(launch.At(0x4C02C8)), 222u);
    const auto path = launch.Image().at(launch.At(0x69DC78), 6);  // wave path 0; the host is gone, so read its image
    // The length 6 is given because the string would otherwise end at the zero; it makes the
    // comparison include the terminator that the launch must write after a.wav.
    EXPECT_EQ(std::string(path.begin(), path.end()), std::string("a.wav\0", 6));
    // ShowConfig was gone from the file before anything was applied.
    ASSERT_EQ(launch.system.saved_texts.size(), 1u);
    EXPECT_EQ(launch.system.saved_texts[0].find("ShowConfig"), std::string::npos);
}

// ---- warnings: shown, and the launch goes on ----

struct WarningCase {
    const char* name;
    std::string settings;
    std::vector<HostAddress> failing_writes;  // base layout
    std::vector<int> warnings;
};

class LaunchWarning : public ::testing::TestWithParam<WarningCase> {};

TEST_P(LaunchWarning, ShowsTheBoxesAndResumesTheHost) {
    const WarningCase& c = GetParam();
    Launch launch(standin::Variant::GER10, c.settings);
    for (HostAddress base : c.failing_writes) launch.system.failing_writes.push_back(launch.At(base));
    const LaunchOutcome outcome = launch.Run();
    EXPECT_EQ(outcome.fatal_code, 0);
    EXPECT_EQ(outcome.warnings, c.warnings);
    EXPECT_EQ(launch.system.reports, c.warnings);
    EXPECT_TRUE(outcome.resumed);
    EXPECT_FALSE(launch.system.HostTerminated());
}

// The escalators are written at four addresses and warn for each one that fails. Of the wave paths
// 1224 and -1 lie outside the table and warn, while 5 between them does not. A wave path that is
// too long is a warning, unlike a sound name. The last three rows reuse failing addresses from
// above with their switch off: the step is skipped, so there is nothing to warn about.
INSTANTIATE_TEST_SUITE_P(
    Rows, LaunchWarning,
    ::testing::Values(
        WarningCase{"contracts_not_four", "", {0x4CC1CD}, {errAssassinationContracts}},
        WarningCase{"one_escalator", "", {0x4A45B4}, {errEscalators}},
        WarningCase{"all_escalators", "", {0x4A6556, 0x4A45B4, 0x4A4953, 0x4A4EC9}, std::vector<int>(4, errEscalators)},
        WarningCase{"user_folder_longer_than_slot",
                    WithMisc("UserPath=\\A folder name far longer than the host's slot\r\n"), {}, {errUserFolder}},
        WarningCase{"wave_path_out_of_range", "[WavePath]\r\n1224=x.wav\r\n5=y.wav\r\n-1=z.wav\r\n", {},
                    {errWavePath, errWavePath}},
        WarningCase{"wave_path_longer_than_record", "[WavePath]\r\n7=abcdefghijklmnopqrstuvwxyz0123\r\n", {},
                    {errWavePath}},
        WarningCase{"two_hud_colours", "", {0x5582AF, 0x559F91}, {errHUDColors, errHUDColors}},
        WarningCase{"escalators_off_no_warning", WithMisc("DisableScrollObj=0\r\n"), {0x4A45B4}, {}},
        WarningCase{"stats_off_no_warning", WithMisc("ChangeStats=0\r\n"), {0x4CC1CD}, {}},
        WarningCase{"appearance_off_no_hud_warning", WithMisc("ChangeAppearance=0\r\n"), {0x5582AF}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// No box tells of a failed resume and fatal_code stays 0. What has to happen is that the sequence
// gives the host up, so that the end of the launcher ends it too and no suspended process is left
// behind.
TEST(LaunchWarning, ResumeFailureIsNotReportedAndTheHostEndsWithTheLauncher) {
    Launch launch;
    launch.system.resume_fails = true;
    const LaunchOutcome outcome = launch.Run();
    EXPECT_EQ(outcome.fatal_code, 0);
    EXPECT_TRUE(launch.system.reports.empty());
    EXPECT_FALSE(launch.system.keep_host);
    EXPECT_TRUE(launch.system.HostTerminated());
}

// ---- edge cases of single steps ----

TEST(LaunchSteps, UserFolderIsCreatedOnceAndSeededOnlyWhenEmpty) {
    const std::string mod = std::string(kPersonal) + "\\Quayside User Files";
    const std::string source = std::string(kPersonal) + "\\GTA Vice City User Files\\gta_vc.set";
    {
        Launch launch;
        launch.system.files[source] = "host";
        launch.Run();
        EXPECT_EQ(launch.system.files[mod + "\\gta_vc.set"], "host");
    }
    {
        Launch launch;
        launch.system.directories.insert(mod);
        launch.system.files[source] = "host";
        launch.system.files[mod + "\\gta_vc.set"] = "mine";
        launch.Run();
        EXPECT_EQ(launch.system.files[mod + "\\gta_vc.set"], "mine");
        for (const std::string& event : launch.system.events) EXPECT_EQ(event.rfind("mkdir", 0), std::string::npos);
    }
    {
        // The folder always has the default name, whatever "UserPath" says.
        Launch launch(standin::Variant::US10, WithMisc("UserPath=\\Other\r\n"));
        launch.Run();
        EXPECT_TRUE(launch.system.directories.count(mod));
    }
}

TEST(LaunchSteps, ShowConfigIsRemovedAndTheFileWrittenBeforeAnythingIsApplied) {
    Launch launch(standin::Variant::US10, "[Exe]\r\nShowConfig=1\r\nPath=x\r\n[Misc]\r\nVehicules=300\r\n");
    EXPECT_EQ(launch.Run().fatal_code, errVehicules);
    ASSERT_EQ(launch.system.saved_texts.size(), 1u);
    EXPECT_EQ(launch.system.saved_texts[0], "[Exe]\r\nPath=x\r\n[Misc]\r\nVehicules=300\r\n");
}

TEST(LaunchSteps, RussianWidthsStayInFontTableTwoWithAppearance) {
    for (const char* text : {"[Exe]\r\nLangRus=1\r\n", "[Exe]\r\nLangRus=1\r\n[Misc]\r\nChangeAppearance=0\r\n",
                             "[Misc]\r\nChangeAppearance=1\r\n"}) {
        Launch launch(standin::Variant::AUS10, text);
        EXPECT_EQ(launch.Run().fatal_code, 0) << text;
        EXPECT_EQ(launch.Mismatch(), "") << text;
    }
}

TEST(LaunchSteps, AppearanceOffWritesNoneOfItsSteps) {
    // The settings give an opacity and a colour, so the switch has to win over values that are
    // present. The two direct comparisons with an untouched image do not depend on how
    // ExpectedLaunchOf reads the switch.
    Launch launch(standin::Variant::US10, WithMisc("ChangeAppearance=0\r\nVisibleWaterOpacity=0.5\r\n") +
                                              "[HUD]\r\nmoneyR=1\r\n");
    launch.Run();
    EXPECT_EQ(launch.Mismatch(), "");
    const standin::HostImage original = standin::build_host_image(launch.variant);
    EXPECT_EQ(launch.Image().u8(launch.At(0x55B955)), original.u8(launch.At(0x55B955)));
    EXPECT_EQ(launch.Image().u32(launch.At(0x69CD70)), original.u32(launch.At(0x69CD70)));
}

TEST(LaunchSteps, HandlingCutsceneAndSoundRenamesFollowTheirKeys) {
    Launch probe;
    probe.Run();
    const std::string first = probe.memory.System().GetHandlingName(0);
    const std::string sound = probe.memory.Audio().GetSoundName(5);
    ASSERT_FALSE(first.empty());
    ASSERT_GE(sound.size(), 2u);
    // The sound's new name is the first two letters of its old one, so it fits the slot whatever
    // the slot's length. NOSUCHCAR names no record and abc is no cutscene key; neither may stop
    // the launch. FiN shows that the finale's key is found without regard to case.
    Launch launch(standin::Variant::AUS10,
                  "[CarHandling]\r\nNOSUCHCAR=X\r\n" + first + "=RENAMED\r\n[WaveTable]\r\n5=" + sound.substr(0, 2) +
                      "\r\n[Cutscenes]\r\nFiN=ENDCUT\r\nabc=ignored\r\n2=CUTX\r\n");
    EXPECT_EQ(launch.Run().fatal_code, 0);
    EXPECT_EQ(launch.memory.System().GetHandlingName(0), "RENAMED");
    EXPECT_EQ(launch.memory.Audio().GetSoundName(5), sound.substr(0, 2));
    EXPECT_EQ(launch.memory.Audio().FinaleCutsceneName(), "ENDCUT");
    EXPECT_EQ(launch.memory.Audio().GetCutsceneName(2), "CUTX");
    EXPECT_EQ(launch.Mismatch(), "");
}

TEST(LaunchSteps, EmptyCarHandlingSectionSkipsTheStep) {
    Launch launch(standin::Variant::US10, "[CarHandling]\r\n");
    EXPECT_TRUE(launch.settings.ReadSection("CarHandling").empty());
    launch.Run();
    const standin::HostImage original = standin::build_host_image(launch.variant);
    const HostAddress table = launch.memory.Addresses().HandlingNameTableAddress();
    EXPECT_TRUE(std::equal(original.at(table, 14 * 106).begin(), original.at(table, 14 * 106).end(),
                           launch.Image().at(table, 14 * 106).begin()));
}

// Pins the size of the table: a row or a site that is added or dropped has to be matched here on
// purpose.
TEST(LaunchSteps, AppearanceRowsMakeOneHundredSixteenWrites) {
    std::size_t writes = 0;
    for (const AppearanceRow& row : AppearanceRows()) writes += row.sites.size();
    EXPECT_EQ(AppearanceRows().size(), 44u);
    EXPECT_EQ(writes, 116u);
}

}  // namespace
}  // namespace quayside

namespace quayside {
namespace {

// Empty, garbage or huge settings launch exactly as if every value were its default.
TEST(LaunchBadSettings, EmptyGarbageAndHugeFilesLaunchWithTheDefaults) {
    std::string garbage(10u << 20, '\0');
    // A fixed seed gives the same garbage in each run. The multiplication wraps at 32 bits by
    // design, and the top byte is taken because the low bits of such a generator repeat after
    // short periods.
    std::uint32_t state = 12345;
    for (char& c : garbage) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    // A 3 MiB key with a 3 MiB value, then a number of 1048576 digits that fits no integer type,
    // so Peds has to fall back to its default and not to a cut-off value.
    std::string long_lines = "[Misc]\r\n" + std::string(3u << 20, 'x') + "=" + std::string(3u << 20, 'y') +
                             "\r\nPeds=" + std::string(1u << 20, '7') + "\r\n";
    Launch defaults(standin::Variant::US11, "");
    defaults.Run();
    for (const std::string* text : {&garbage, &long_lines}) {
        Launch launch(standin::Variant::US11, *text);
        const LaunchOutcome outcome = launch.Run();
        EXPECT_EQ(outcome.fatal_code, 0);
        EXPECT_TRUE(outcome.warnings.empty());
        EXPECT_TRUE(defaults.Image().bytes() == launch.Image().bytes())
            << testing::DescribeDifferences(defaults.Image(), launch.Image());
    }
    // Ties the baseline to the expected launch; without it three equally wrong images would pass.
    EXPECT_EQ(defaults.Mismatch(), "");
}

}  // namespace
}  // namespace quayside

namespace quayside {
namespace {

// ---- the shipped settings file ----

TEST(ShippedSettings, HoldTheDefaultsOnlyWithCrLfLineEnds) {
    const std::string shipped = ShippedSettingsText();
    for (std::size_t at = shipped.find('\n'); at != std::string::npos; at = shipped.find('\n', at + 1))
        ASSERT_TRUE(at > 0 && shipped[at - 1] == '\r') << "line feed without carriage return at " << at;
    // Each section says what it does in a comment line just before it.
    for (std::size_t at = shipped.find("\r\n["); at != std::string::npos; at = shipped.find("\r\n[", at + 1)) {
        // at is the line break before the bracket, so the search starts one character earlier and
        // finds the break in front of the preceding line; that line begins 2 characters later.
        // With no such break the preceding line is the first of the file and begins at 0: with a
        // two-character comment line first, at is 2 and the character looked at is number 0.
        const std::size_t line = shipped.rfind("\r\n", at - 1);
        EXPECT_EQ(shipped[line == std::string::npos ? 0 : line + 2], ';') << shipped.substr(at + 2, 12);
    }
    for (const standin::Variant variant : {standin::Variant::US10, standin::Variant::GER11}) {
        // A shipped value that reaches the host and differs from the built-in default shows as a
        // difference between the two images, so a changed default has to be changed in the shipped
        // file as well.
        Launch with_file(variant, shipped);
        Launch without_file(variant, "");
        EXPECT_EQ(with_file.Run().fatal_code, 0);
        EXPECT_EQ(without_file.Run().fatal_code, 0);
        EXPECT_TRUE(with_file.Image().bytes() == without_file.Image().bytes())
            << testing::DescribeDifferences(without_file.Image(), with_file.Image());
        EXPECT_EQ(with_file.Mismatch(), "");
    }
}

// ---- a host that goes missing halfway: the launch stops, the host ends ----

struct LostHostCase {
    const char* name;
    std::vector<HostAddress> failing_reads;  // base layout
    int failing_protection;
    const char* step;     // the step the box names
    const char* refused;  // what it says was refused
};

class LaunchLosingTheHost : public ::testing::TestWithParam<LostHostCase> {};

TEST_P(LaunchLosingTheHost, EndsWithTheGeneralErrorAndTerminatesTheHost) {
    const LostHostCase& c = GetParam();
    Launch launch(standin::Variant::US11, OverrideSettingsText());
    for (HostAddress base : c.failing_reads) launch.system.failing_reads.push_back(launch.At(base));
    launch.system.failing_protection = c.failing_protection;
    const LaunchOutcome outcome = launch.Run();
    EXPECT_EQ(outcome.fatal_code, errGeneral);
    // No warning or other box from values that only read back wrong because the host is gone.
    EXPECT_EQ(launch.system.reports, std::vector<int>{errGeneral});
    // The box says which step the system refused and what it refused.
    ASSERT_EQ(launch.system.reasons.size(), 1u);
    const std::string& reason = launch.system.reasons[0];
    EXPECT_EQ(reason.rfind(std::string("Step \"") + c.step + "\": ", 0), 0u) << reason;
    EXPECT_NE(reason.find(c.refused), std::string::npos) << reason;
    EXPECT_EQ(outcome.fatal_reason, reason);
    EXPECT_FALSE(outcome.resumed);
    EXPECT_TRUE(launch.system.HostTerminated());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchLosingTheHost,
    ::testing::Values(LostHostCase{"contracts_read_back", {0x4CC1CD}, -1, "Stats", "reading "},
                      LostHostCase{"buildings_read_back", {0x4C0309}, -1, "Map limits: Buildings", "reading "},
                      LostHostCase{"user_folder_read", {0x6D63D8}, -1, "User folder", "reading "},
                      LostHostCase{"first_protection_change", {}, 0, "Stats", "changing the protection of "},
                      // The 41st change falls on the game parameters, which are not read back: the
                      // host is found lost only in a later step, and the box still names this one.
                      LostHostCase{"protection_in_the_appearance", {}, 40, "Game parameters",
                                   "changing the protection of "}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a host that already runs when the launcher starts ----

struct RunningHostCase {
    const char* name;
    standin::Variant started;
    int fatal_code;
};

class LaunchBesideARunningHost : public ::testing::TestWithParam<RunningHostCase> {};

TEST_P(LaunchBesideARunningHost, NeverWritesIntoTheRunningHost) {
    const RunningHostCase& c = GetParam();
    Launch launch(c.started, OverrideSettingsText(), standin::Variant::US10);
    const std::uint32_t running_id = launch.images.process(launch.running)->id;
    // Asking for the release makes the component attach to the running host, so the launch has to
    // move it to the new one. With a refused new host it must not fall back on this one: it would
    // find US 1.0 there and go on without an error.
    ASSERT_EQ(launch.memory.GTAVersion(), verGTAVC_US_10) << "the component attaches to the running host first";
    EXPECT_EQ(launch.Run().fatal_code, c.fatal_code);
    const auto* running = launch.images.process_by_id(running_id);
    EXPECT_TRUE(running->image.bytes() == standin::build_host_image(standin::Variant::US10).bytes());
    EXPECT_FALSE(running->terminated);
    EXPECT_EQ(launch.system.HostTerminated(), c.fatal_code != 0);
    if (c.fatal_code == 0) {
        EXPECT_EQ(launch.Mismatch(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LaunchBesideARunningHost,
                         ::testing::Values(RunningHostCase{"refused_host", standin::Variant::Unrecognised, errVersion},
                                           RunningHostCase{"gta3_host", standin::Variant::GTA3_11, errVersion},
                                           RunningHostCase{"vice_city_host", standin::Variant::GER10, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the oracle's own cases: identifiers, keys and their conversion ----

TEST(LaunchSteps, HandlingKeysIgnoreCaseAndEachRecordIsRenamedOnce) {
    // CRUISER -> PATROL, and PATROL -> COACH: the record that was CRUISER stays PATROL.
    Launch launch(standin::Variant::US10, "[CarHandling]\r\ncruiser=PATROL\r\nPatrol=COACH\r\nlancer=Lancer2\r\n");
    EXPECT_EQ(launch.Run().fatal_code, 0);
    EXPECT_EQ(launch.Mismatch(), "");
    EXPECT_EQ(launch.memory.System().GetHandlingName(0), "Lancer2");
    // Records are looked up by the names they had before the renames. If the second line searched
    // the current names, it would meet record 19, by then PATROL, before record 26 and turn it
    // into COACH.
    EXPECT_EQ(launch.memory.System().GetHandlingName(19), "PATROL");  // was CRUISER
    EXPECT_EQ(launch.memory.System().GetHandlingName(26), "COACH");   // was PATROL
}

// Every row of the weapon model table, through both entrance weapons.
TEST(LaunchSteps, EveryEntranceWeaponWritesItsModel) {
    // Entrance 1 counts up while entrance 2 counts down, so 37 launches show each of them all
    // weapons from 0 to 36. The two differ in every round but 18, so values written to the wrong
    // entrance are seen.
    for (int weapon = 0; weapon <= 36; ++weapon) {
        Launch launch(standin::Variant::US11, "[Misc]\r\nChangeAppearance=0\r\n[Weapons]\r\nEntWeap1=" +
                                                  std::to_string(weapon) + "\r\nEntWeap2=" +
                                                  std::to_string(36 - weapon) + "\r\n");
        EXPECT_EQ(launch.Run().fatal_code, 0);
        EXPECT_EQ(launch.Mismatch(), "") << "weapons " << weapon << " and " << 36 - weapon;
    }
}

TEST(LaunchSteps, NumberKeysConvertAsTheLaunchConvertsThem) {
    // The dollar sign and 0x both mark hexadecimal, so $10 is 16, 0x11 is 17 and $A is 10, while
    // +12 is plain 12 and -0 is 0. Sound 10 and cutscene 0 are checked through Mismatch alone.
    Launch launch(standin::Variant::GER10,
                  "[WavePath]\r\n$10=hex.wav\r\n0x11=hex2.wav\r\n+12=plus.wav\r\n"
                  "[WaveTable]\r\n$A=AB\r\n[Cutscenes]\r\n0x3=CUTY\r\n-0=CUTZ\r\n");
    EXPECT_EQ(launch.Run().fatal_code, 0);
    EXPECT_EQ(launch.Mismatch(), "");
    EXPECT_EQ(launch.memory.Audio().GetPath(16), "hex.wav");
    EXPECT_EQ(launch.memory.Audio().GetPath(17), "hex2.wav");
    EXPECT_EQ(launch.memory.Audio().GetPath(12), "plus.wav");
    EXPECT_EQ(launch.memory.Audio().GetCutsceneName(3), "CUTY");
}

}  // namespace
}  // namespace quayside

namespace quayside {
namespace {

// ---- a settings file that could not be read ----

TEST(LaunchSettingsFile, AnUnreadableFileIsNeverWrittenBack) {
    Launch launch(standin::Variant::US10, "");
    // The launch sees defaults in place of the user's settings, so writing them back would wipe
    // out the file. The second launch has the same empty text without the mark and is saved once,
    // which shows that the mark alone holds the write back.
    launch.settings.SetUnreadable(true);
    EXPECT_EQ(launch.Run().fatal_code, 0);
    EXPECT_TRUE(launch.system.saved_texts.empty());
    EXPECT_EQ(launch.Mismatch(), "");  // the launch itself runs on the defaults
    Launch readable(standin::Variant::US10, "");
    readable.Run();
    EXPECT_EQ(readable.system.saved_texts.size(), 1u);
}

// ---- the host process: how it is started, and every handle closed by its owner ----

TEST(LaunchHost, StartsTheQuotedProgramInItsOwnFolder) {
    Launch launch;
    launch.Run();
    EXPECT_EQ(launch.system.Host().command_line, "\"C:\\Games\\Vice City\\gta-vc.exe\"");
    EXPECT_EQ(launch.system.Host().folder, "C:\\Games\\Vice City");
    EXPECT_FALSE(launch.system.Host().suspended);
}

struct CommandLineCase {
    const char* path;
    const char* parameters;
    const char* command_line;
    const char* folder;
};

class HostCommandLines : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(HostCommandLines, QuoteThePathAndNameItsFolder) {
    const CommandLineCase& c = GetParam();
    EXPECT_EQ(HostCommandLine(c.path, c.parameters), c.command_line);
    EXPECT_EQ(FolderOf(c.path), c.folder);
}

// The folder of a file in a drive's root keeps its backslash, because C: alone means the current
// folder of that drive on Windows. A bare file name has no folder and gives an empty text.
// Parameters are appended as they are after one blank.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostCommandLines,
    ::testing::Values(
        CommandLineCase{"C:\\Program Files\\Rockstar Games\\gta-vc.exe", "-windowed -nointro",
                        "\"C:\\Program Files\\Rockstar Games\\gta-vc.exe\" -windowed -nointro",
                        "C:\\Program Files\\Rockstar Games"},
        CommandLineCase{"C:\\gta-vc.exe", "", "\"C:\\gta-vc.exe\"", "C:\\"},
        CommandLineCase{"\\\\server\\games\\gta-vc.exe", "", "\"\\\\server\\games\\gta-vc.exe\"", "\\\\server\\games"},
        CommandLineCase{"gta-vc.exe", "", "\"gta-vc.exe\"", ""}));

// What stays open after a launch: the launcher's process handle and the
// component's copy when the host runs; only the component's copy after a
// fatal report (the host is ended and the launcher's handles are closed);
// nothing at all when the component refused the host. The main thread's
// handle never outlives the resume.
struct HandleCase {
    const char* name;
    standin::Variant variant;
    std::string settings;
    int fatal_code;
    std::size_t open_handles;
};

class LaunchHandles : public ::testing::TestWithParam<HandleCase> {};

TEST_P(LaunchHandles, AreClosedByTheirOwners) {
    const HandleCase& c = GetParam();
    Launch launch(c.variant, c.settings);
    EXPECT_EQ(launch.Run().fatal_code, c.fatal_code);
    EXPECT_EQ(launch.images.open_handles(), c.open_handles);
}

// A GTA3 host and an unknown one both end with the version error but differ in handles: the
// component keeps its copy of the GTA3 host, so 1 stays open, and lets go of the unknown one, so 0
// do. A resumed host has 2, the launcher's handle and the component's copy.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchHandles,
    ::testing::Values(HandleCase{"resumed", standin::Variant::US11, "", 0, 2},
                      HandleCase{"refused", standin::Variant::Unrecognised, "", errVersion, 0},
                      HandleCase{"gta3", standin::Variant::GTA3_10, "", errVersion, 1},
                      HandleCase{"fatal_limit", standin::Variant::US10, WithMisc("Vehicules=300\r\n"), errVehicules, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Advanced: the host started for the editor, handed to the component as a
// copy, then ended; refused or not, none of its handles is left open but the
// component's copy of a host that it took.
TEST(LaunchHost, TheHostOfTheEditorLeavesNoHandleBehind) {
    for (const standin::Variant variant : {standin::Variant::Unrecognised, standin::Variant::US10}) {
        ImageProcessMemory images;
        StandinVersionLibrary version(images);
        TGTAMemory memory(images, version);
        images.add_program(HostCommandLine(kHostProgram, ""), variant);
        TStartedHost host(images);
        ASSERT_TRUE(host.Start(kHostProgram, ""));
        const std::uint32_t id = images.process(host.Process())->id;
        // The component works on a copy of the handle, so ending the host through TStartedHost
        // closes the launcher's own and leaves the copy to the component.
        const bool taken = memory.AttachCopyOf(host.Process());
        EXPECT_EQ(taken, variant == standin::Variant::US10);
        host.Terminate();
        EXPECT_TRUE(images.process_by_id(id)->terminated);
        EXPECT_EQ(images.open_handles(), taken ? 1u : 0u);
    }
}

// ---- why the release is not known, on the debug output ----

struct ReleaseReasonCase {
    const char* name;
    standin::Variant variant;
    bool library, detect_export, adjust_export;
    std::string line;
};

class LaunchReleaseReason : public ::testing::TestWithParam<ReleaseReasonCase> {};

TEST_P(LaunchReleaseReason, IsWrittenToTheDebugOutput) {
    const ReleaseReasonCase& c = GetParam();
    Launch launch(c.variant, "");
    launch.version.library_present = c.library;
    launch.version.detect_export_present = c.detect_export;
    launch.version.adjust_export_present = c.adjust_export;
    EXPECT_EQ(launch.Run().fatal_code, errVersion);
    // All rows end with the same errVersion, so the code cannot tell the reasons apart and the
    // text is looked for on the debug output. The line has to match whole, though others may stand
    // around it.
    const auto& lines = launch.images.debug_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << ::testing::PrintToString(lines);
}

// The first three rows use a host that would be accepted and take away a part of the library; the
// last two have the whole library and a host that is not accepted. The line break inside the first
// message belongs to the system's error text.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchReleaseReason,
    ::testing::Values(
        ReleaseReasonCase{"no_library", standin::Variant::US10, false, true, true,
                          "Release detection: vcversion.dll could not be loaded. Error in function 'LoadLibrary'. "
                          "Code: 126. Message: \"The specified module could not be found.\r\n\"."},
        ReleaseReasonCase{"no_detect_export", standin::Variant::US10, true, false, true,
                          "Release detection: vcversion.dll has no export 'DetectVersion'."},
        ReleaseReasonCase{"no_adjust_export", standin::Variant::US10, true, true, false,
                          "Release detection: vcversion.dll has no export 'AdjustOffset'."},
        ReleaseReasonCase{"release_code", standin::Variant::Unrecognised, true, true, true,
                          "Release detection: DetectVersion gave the release code 0, which is no Vice City release "
                          "(1 to 5)."},
        ReleaseReasonCase{"gta3", standin::Variant::GTA3_11, true, true, true,
                          "Release detection: GTA3 1.1 (its signature at 0x506090), not a Vice City release."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quayside
