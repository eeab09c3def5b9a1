// The launch sequence against in-memory stand-in hosts: what it writes, in
// which order it stops, which boxes it shows, and what becomes of the host.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "launcher/ErrorReport.hpp"
#include "launcher/LaunchSequence.hpp"
#include "launcher/WidthTables.hpp"
#include "launcher/memory/GTAMemory.hpp"
#include "launcher/memory/image_process_memory.hpp"
#include "launcher/tests/expected_launch.hpp"

namespace quayside {
namespace {

using testing::DescribeDifferences;
using testing::ExpectedLaunchImage;
using testing::ParseSettings;

constexpr const char* kPersonal = "C:\\Users\\player\\Documents";

std::string ExampleSettingsText() {
    std::ifstream in(QUAYSIDE_EXAMPLE_SETTINGS, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Everything around the host memory, recorded; a fatal report or the end of
// the launcher terminates a host that was not resumed, as the program does.
class FakeLaunchSystem : public LaunchSystem {
public:
    FakeLaunchSystem(ImageProcessMemory& images, standin::Variant variant) : images_(images), variant_(variant) {}

    // Set up by the test.
    std::string personal = kPersonal;
    std::set<std::string> directories;
    std::map<std::string, std::string> files;
    bool start_fails = false;
    bool resume_fails = false;
    std::vector<HostAddress> failing_writes;  // final addresses in the started host

    // Seen by the test.
    std::vector<std::string> events;
    std::vector<int> reports;
    std::vector<std::string> saved_texts;
    HostHandle host = 0;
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
        if (start_fails) return false;
        host = images_.add_process(variant_);
        for (HostAddress at : failing_writes) images_.fail_writes_in(host, at, 1);
        return true;
    }
    HostHandle HostProcess() override { return host; }
    bool ResumeHost() override {
        events.push_back("resume");
        resumed = !resume_fails;
        return resumed;
    }
    void SetKeepHost(bool keep) override { keep_host = keep; }
    void ReportError(int code) override {
        reports.push_back(code);
        if (ClassOfError(code) == ErrorClass::Fatal) EndLauncher();
    }
    void SaveSettings(const SettingsFile& settings) override { saved_texts.push_back(settings.ToText()); }
    void Terminate() override { EndLauncher(); }

    bool HostTerminated() { return host != 0 && images_.process(host)->terminated; }

private:
    void EndLauncher() {
        ended = true;
        if (!keep_host && host != 0) images_.terminate_process(host, 0);
    }

    ImageProcessMemory& images_;
    standin::Variant variant_;
};

// One launch against a fresh stand-in host.
struct Launch {
    explicit Launch(standin::Variant variant = standin::Variant::US10, const std::string& text = ExampleSettingsText())
        : variant(variant), system(images, variant), settings(ParseSettings(text)) {}

    LaunchOutcome Run(bool use_debug_scm = false) {
        outcome = RunLaunchSequence(system, memory, settings, use_debug_scm);
        return outcome;
    }
    standin::HostImage& Image() { return images.image(system.host); }
    HostAddress At(HostAddress base) const { return standin::translate(variant, base); }

    standin::Variant variant;
    ImageProcessMemory images;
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
    const standin::HostImage expected = ExpectedLaunchImage(GetParam(), launch.settings);
    EXPECT_TRUE(expected.bytes() == launch.Image().bytes()) << DescribeDifferences(expected, launch.Image());
}

INSTANTIATE_TEST_SUITE_P(ViceCity, LaunchOnEveryRelease, ::testing::ValuesIn(standin::kViceCityVariants),
                         [](const auto& info) { return std::string(standin::variant_name(info.param)); });

TEST(LaunchSequence, StepsRunInOrderAndTheLauncherEnds) {
    Launch launch;
    launch.Run();
    EXPECT_EQ(launch.system.events,
              (std::vector<std::string>{"hide", std::string("mkdir ") + kPersonal + "\\Quayside User Files", "start",
                                        "resume"}));
    EXPECT_TRUE(launch.system.ended);
}

TEST(LaunchSequence, EverySettingAndSwitchIsWrittenAsConfigured) {
    Launch launch(standin::Variant::GER11,
                  "[Exe]\r\nLangRus=1\r\n[Misc]\r\nStreaming=255\r\nBuildings=$2000\r\nVehicules=200\r\n"
                  "HeliHeight=750.5\r\nVisibleWaterOpacity=0.25\r\nUserPath=\\QS\r\n"
                  "[Weapons]\r\nCop1=20\r\nEntWeap1=36\r\nEntWeap2=0\r\n[HUD]\r\nmoneyR=300\r\nwblinkG=7\r\n");
    EXPECT_EQ(launch.Run(true).fatal_code, 0);
    EXPECT_TRUE(launch.outcome.warnings.empty());  // moneyR 300 is red 44, and reads back so
    const standin::HostImage expected =
        ExpectedLaunchImage(launch.variant, launch.settings, {.use_debug_scm = true});
    EXPECT_TRUE(expected.bytes() == launch.Image().bytes()) << DescribeDifferences(expected, launch.Image());
    EXPECT_EQ(launch.memory.HUD().MoneyText()->Color() & 0xFF, 44);
}

// ---- failures: fatal ones stop the launch and end the host ----

struct FatalCase {
    const char* name;
    standin::Variant variant;
    std::string settings;
    int code;
    bool host_started;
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

TEST(LaunchFatal, HostThatCannotStartIsReportedWithNothingToTerminate) {
    Launch launch;
    launch.system.start_fails = true;
    EXPECT_EQ(launch.Run().fatal_code, errCreateProcess);
    EXPECT_EQ(launch.system.host, 0u);
    EXPECT_TRUE(launch.system.saved_texts.empty());
}

TEST(LaunchFatal, MissingVersionLibraryEndsWithTheVersionError) {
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
    Launch probe;
    probe.Run();
    const std::string first = probe.memory.System().GetHandlingName(0);
    ASSERT_FALSE(first.empty());
    Launch launch(standin::Variant::US10, "[CarHandling]\r\n" + first + "=ABCDEFGHIJKLMNOP\r\n");
    EXPECT_EQ(launch.Run().fatal_code, errHandling);
}

TEST(LaunchFatal, StepsBeforeTheGeneralErrorStayApplied) {
    Launch launch(standin::Variant::US10, WithMisc("Peds=222\r\n") + "[WavePath]\r\n0=a.wav\r\nabc=x.wav\r\n");
    EXPECT_EQ(launch.Run().fatal_code, errGeneral);
    EXPECT_EQ(launch.Image().u32(launch.At(0x4C02C8)), 222u);
    const auto path = launch.Image().at(launch.At(0x69DC78), 6);  // wave path 0; the host is gone, so read its image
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
    EXPECT_EQ(launch.system.saved_texts[0], "[Exe]\r\nPath=x\r\n\r\n[Misc]\r\nVehicules=300\r\n\r\n");
}

TEST(LaunchSteps, RussianWidthsStayInFontTableTwoWithAppearance) {
    Launch launch(standin::Variant::US10, "[Exe]\r\nLangRus=1\r\n");
    launch.Run();
    const HostAddress table2 = launch.memory.Addresses().FontWidthTableAddress(2);
    for (std::size_t i = 0; i < kRussianFontWidthsB.size(); ++i)
        ASSERT_EQ(launch.Image().u16(table2 + 2 * static_cast<HostAddress>(i)), kRussianFontWidthsB[i]) << i;
    Launch standard;
    standard.Run();
    for (std::size_t i = 0; i < kStandardFontWidths.size(); ++i)
        ASSERT_EQ(standard.Image().u16(table2 + 2 * static_cast<HostAddress>(i)), kStandardFontWidths[i]) << i;
}

TEST(LaunchSteps, AppearanceOffWritesNoneOfItsSteps) {
    Launch launch(standin::Variant::US10, WithMisc("ChangeAppearance=0\r\nVisibleWaterOpacity=0.5\r\n") +
                                              "[HUD]\r\nmoneyR=1\r\n");
    launch.Run();
    const standin::HostImage expected = ExpectedLaunchImage(launch.variant, launch.settings);
    EXPECT_TRUE(expected.bytes() == launch.Image().bytes()) << DescribeDifferences(expected, launch.Image());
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
    Launch launch(standin::Variant::AUS10,
                  "[CarHandling]\r\nNOSUCHCAR=X\r\n" + first + "=RENAMED\r\n[WaveTable]\r\n5=" + sound.substr(0, 2) +
                      "\r\n[Cutscenes]\r\nFiN=ENDCUT\r\nabc=ignored\r\n2=CUTX\r\n");
    EXPECT_EQ(launch.Run().fatal_code, 0);
    EXPECT_EQ(launch.memory.System().GetHandlingName(0), "RENAMED");
    EXPECT_EQ(launch.memory.Audio().GetSoundName(5), sound.substr(0, 2));
    EXPECT_EQ(launch.memory.Audio().FinaleCutsceneName(), "ENDCUT");
    EXPECT_EQ(launch.memory.Audio().GetCutsceneName(2), "CUTX");
    const standin::HostImage expected = ExpectedLaunchImage(launch.variant, launch.settings);
    EXPECT_TRUE(expected.bytes() == launch.Image().bytes()) << DescribeDifferences(expected, launch.Image());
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
    std::uint32_t state = 12345;
    for (char& c : garbage) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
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
            << DescribeDifferences(defaults.Image(), launch.Image());
    }
    const standin::HostImage expected = ExpectedLaunchImage(standin::Variant::US11, SettingsFile());
    EXPECT_TRUE(expected.bytes() == defaults.Image().bytes()) << DescribeDifferences(expected, defaults.Image());
}

}  // namespace
}  // namespace quayside
