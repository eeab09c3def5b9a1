// The shipped quayside.exe's launch under i386 wine, against the emulated
// layer's run of the same file (launcher/tests/shipped/) and the launch
// oracle. Each game folder holds dist/'s quayside.exe and a quayside.ini,
// the stand-in vcversion.dll, the stand-in game's own sound library as
// mss32.dll and, as gta-vc.exe, the i686 stand-in game of a release
// (standin/host/game32): the launcher starts it suspended, tells its
// release, writes the settings into it and lets it run; its start-up code
// then writes the image it has into a report and ends.
//
// For every folder the run under wine must give what the emulated layer
// gives for the same settings, release and command line: the same boxes
// (caption, text, icon) in order, the same exit code, the same quayside.ini
// afterwards, a game that runs exactly when it runs there (else none is
// left), and the image it reports byte for byte the emulated one, apart
// from the stand-in game's own jump at the host's start-up code (the
// emulated image has the host's bytes there, which nothing of the launch
// touches) — and the image the oracle has the launch leave.
//
// The cases: the shipped settings in all five releases; the settings table
// of the shipped-launcher tests (each file in one release, and two fatal
// values); the failure paths (the game ended before the launcher writes, a
// GTA III program, a program of no release at all, a settings file that
// cannot be read); a game folder named "Игры" (wine runs in a UTF-8 locale
// to hand such a name to a program); and -check in each release, with a GTA III program and
// an unknown one. One UI-driver run does all of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "e2e/launcher_run.hpp"
#include "launcher/tests/expected_launch.hpp"
#include "launcher/tests/shipped/settings_cases.hpp"
#include "launcher/tests/shipped/shipped_launcher.hpp"
#include "standin/host/host_image.hpp"
#include "standin/layout/release_layout.hpp"
#include "wine32/game_report.hpp"
#include "wine32/layer.hpp"

namespace {

namespace fs = wine32::fs;
using quayside::shipped::ShippedLauncher;
using standin::Variant;

constexpr std::uint32_t kStartUpCode = 0x667BF6;  // the host's start-up code (base layout)
constexpr std::uint32_t kStartUpJumpLength = 5;
constexpr const char* kTerminatedByTheDriver = "253";  // the driver's "endhost" exit code

fs::path Work() { return e2e::native_build_dir() / "wine32" / "work" / "shipped_launcher"; }

// ---- the cases

enum class Program { Game, Unknown };  // the stand-in game of `variant`, or a program of no release

struct WineCase {
    std::string name;  // the scenario and its folder
    Variant variant = Variant::US10;
    std::optional<std::string> settings = quayside::shipped::shipped_settings();
    std::string arguments = {};
    Program program = Program::Game;
    bool end_game = false;       // the game ended the moment it is created
    bool lock_settings = false;  // quayside.ini held open, unshared, by another program
    // The game folder's own name below the case's folder, of any letters
    // (UTF-8); emulated, the game folder is "C:\<name>\Vice City" then.
    std::string folder_name = {};
};

std::vector<WineCase>& Cases() {
    static auto* cases = new std::vector<WineCase>();
    return *cases;
}

const WineCase& CaseNamed(const std::string& name) {
    for (const WineCase& c : Cases())
        if (c.name == name) return c;
    static const WineCase none{"(no such case)"};
    ADD_FAILURE() << "no case " << name;
    return none;
}

std::vector<WineCase> AllCases() {
    std::vector<WineCase> cases;
    for (Variant v : standin::kViceCityVariants)
        cases.push_back({.name = "release_" + std::string(standin::variant_name(v)), .variant = v});
    // Each settings file once, the releases taken in turn.
    const auto launching = quayside::shipped::LaunchingSettingsCases();
    for (std::size_t i = 0; i < launching.size(); ++i)
        cases.push_back({.name = "settings_" + std::to_string(i + 1),
                         .variant = standin::kViceCityVariants[i % standin::kViceCityVariants.size()],
                         .settings = launching[i].settings,
                         .arguments = launching[i].arguments});
    // Two fatal values, of two codes.
    const auto fatal = quayside::shipped::FatalSettingsCases();
    for (std::size_t i = 0; i < 2; ++i)
        cases.push_back({.name = "fatal_" + std::to_string(i + 1), .variant = fatal[i].second,
                         .settings = fatal[i].first.settings, .arguments = fatal[i].first.arguments});
    cases.push_back({.name = "game_ended", .variant = Variant::GER10, .end_game = true});
    cases.push_back({.name = "gta3_game", .variant = Variant::GTA3_11});
    cases.push_back({.name = "unknown_program", .variant = Variant::Unrecognised, .program = Program::Unknown});
    cases.push_back({.name = "unread_settings", .variant = Variant::US11, .lock_settings = true});
    // A folder named outside the system's code page: its settings are read, the game is launched with them.
    cases.push_back({.name = "cyrillic_folder", .variant = Variant::AUS10,
                     .settings = "[Exe]\r\nPath=.\\gta-vc.exe\r\n[Misc]\r\nBuildings=12345\r\nPeds=150\r\n",
                     .folder_name = "Игры"});
    for (Variant v : standin::kViceCityVariants)
        cases.push_back({.name = "check_" + std::string(standin::variant_name(v)), .variant = v, .arguments = "-check"});
    cases.push_back({.name = "check_gta3", .variant = Variant::GTA3_11, .arguments = "-check"});
    cases.push_back(
        {.name = "check_unknown", .variant = Variant::Unrecognised, .arguments = "-check", .program = Program::Unknown});
    return cases;
}

fs::path GameProgram(const WineCase& c) {
    if (c.program == Program::Unknown) return wine32::ReleaseBuildDir() / "wine32" / "quayside_wine32_exit.exe";
    return wine32::ReleaseBuildDir() / "standin/host/game32/variants" / std::string(standin::variant_name(c.variant)) /
           "gta-vc.exe";
}

fs::path FolderOf(const WineCase& c) {
    return c.folder_name.empty() ? Work() / c.name : Work() / c.name / c.folder_name;
}

void PrepareFolder(const WineCase& c) {
    const fs::path dir = FolderOf(c);
    fs::create_directories(dir);
    fs::copy_file(wine32::ShippedDir() / "quayside.exe", dir / "quayside.exe");
    fs::copy_file(wine32::ReleaseBuildDir() / "standin/vcversion/vcversion.dll", dir / "vcversion.dll");
    fs::copy_file(wine32::ReleaseBuildDir() / "standin/mss32hooked/mss32hooked.dll", dir / "mss32.dll");
    fs::copy_file(GameProgram(c), dir / "gta-vc.exe");
    if (c.settings) e2e::write_file(dir / "quayside.ini", *c.settings);
}

// ---- what a run gave

struct Box {
    std::string caption, text, icon;
    bool operator==(const Box&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Box& box) {
    return out << box.caption << " [" << box.icon << "]: " << box.text;
}

std::string IconOfStyle(std::uint32_t style) {
    switch (style & 0xF0) {
    case 0x10: return "stop";
    case 0x20: return "question";
    case 0x30: return "exclamation";
    case 0x40: return "information";
    default: return "none";
    }
}

struct Outcome {
    std::string exit_code = "none";
    bool window = false;                 // the launcher's window was shown
    std::vector<Box> boxes;
    std::optional<std::string> settings;  // quayside.ini afterwards
    bool game_ran = false;               // the game reached its start-up code and reported
    std::optional<standin::HostImage> image;
    std::vector<std::string> hosts;      // under wine: each game's exit code, "alive" when it was still running
};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// wine's system message texts (FormatMessage, in the launcher's boxes) are
// shorter ones of its own, a difference noted with the layer's others
// (emu/differential): each is read as the Windows text that the emulated
// layer gives.
const std::pair<const char*, const char*> kWineMessageTexts[] = {
    {"Sharing violation.", "The process cannot access the file because it is being used by another process."},
};

std::string AsWindowsSays(std::string text) {
    for (const auto& [wine, windows] : kWineMessageTexts) {
        const std::string own = wine;
        if (text.size() >= own.size() && text.compare(text.size() - own.size(), own.size(), own) == 0)
            text = text.substr(0, text.size() - own.size()) + windows;
    }
    return text;
}

std::optional<std::string> SettingsIn(const fs::path& dir) {
    if (!fs::exists(dir / "quayside.ini")) return std::nullopt;
    return e2e::ReadText(dir / "quayside.ini");
}

Outcome EmulatedRun(const WineCase& c) {
    Outcome out;
    const Variant variant = c.program == Program::Unknown ? Variant::Unrecognised : c.variant;
    quayside::shipped::GameFolderSetup setup{.variant = variant, .settings = c.settings, .arguments = c.arguments};
    if (!c.folder_name.empty())
        setup.game_folder = setup.launcher_folder = setup.current_folder = "C:\\" + c.folder_name + "\\Vice City";
    ShippedLauncher launcher(setup);
    EXPECT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    if (c.lock_settings)
        launcher.process().files().hold_open(std::string(quayside::shipped::kGameFolder) + "\\quayside.ini");
    const emu::RunResult run = launcher.run();
    out.window = run.status == emu::RunStatus::NeedsWindow;
    if (run.status == emu::RunStatus::Exited) {
        out.exit_code = std::to_string(run.exit_code);
    } else {
        EXPECT_TRUE(out.window) << run.describe();
    }
    for (const auto& box : launcher.process().message_boxes())
        out.boxes.push_back({box.caption, box.text, IconOfStyle(box.style)});
    out.settings = SettingsIn(launcher.game_folder());
    for (const emu::ChildProcess* host : launcher.hosts()) {
        if (host->state == emu::ChildProcess::State::Running) {
            out.game_ran = true;
            out.image = standin::HostImage(host->memory->read(standin::kImageBase, standin::kImageSize));
        }
    }
    return out;
}

e2e::DriverLog* logs = new e2e::DriverLog();
std::string* driver_output = new std::string();
std::string* unfinished = new std::string();

// The image of the game's report as a whole host image: the header page is
// the untouched host's (nothing of the launch reaches it, and the report
// starts after it); the stand-in game's jump at the start-up code, checked,
// is given the untouched host's bytes back.
std::optional<standin::HostImage> ReportedImage(Variant variant, const wine32::GameRun& run) {
    const standin::HostImage untouched = standin::build_host_image(variant);
    std::vector<std::uint8_t> bytes(untouched.bytes().begin(),
                                    untouched.bytes().begin() + (standin::kImageSectionStart - standin::kImageBase));
    bytes.insert(bytes.end(), run.image.begin(), run.image.end());
    standin::HostImage image(std::move(bytes));
    const std::uint32_t jump = standin::translate(variant, kStartUpCode);
    EXPECT_EQ(image.u8(jump), 0xE9) << "the stand-in game's jump at its start-up code";
    const std::uint32_t target = jump + kStartUpJumpLength + image.u32(jump + 1);
    EXPECT_GE(target, standin::kImageEnd) << "the start-up jump leads into the image";
    image.write(jump, untouched.at(jump, kStartUpJumpLength));
    return image;
}

Outcome WineRun(const WineCase& c) {
    Outcome out;
    const auto found = logs->find(c.name);
    if (found == logs->end()) {
        ADD_FAILURE() << "the driver's log has no line of " << c.name << "\n" << *driver_output;
        return out;
    }
    const std::string folder = e2e::WineSession::windows_path(FolderOf(c));
    for (const e2e::LogLine& line : found->second) {
        if (line[0] == "box" && line.size() >= 3)
            out.boxes.push_back(
                {line[1], AsWindowsSays(Replaced(line[2], folder, quayside::shipped::kGameFolder)), "?"});
        if (line[0] == "box-icon" && line.size() >= 2 && !out.boxes.empty()) out.boxes.back().icon = line[1];
        if (line[0] == "window") out.window = true;
        if (line[0] == "exit" && line.size() >= 2) out.exit_code = line[1];
        if (line[0] == "host" && line.size() >= 3) out.hosts.push_back(line[2]);
        if (line[0] == "timeout") {
            ADD_FAILURE() << c.name << ": the launcher was still running at the scenario's end";
        }
    }
    if (out.window) out.exit_code = "none";  // the emulated run stops where the window would be made
    out.settings = SettingsIn(FolderOf(c));
    const fs::path report = FolderOf(c) / wine32::kGameReportFile;
    if (fs::exists(report)) {
        std::string error;
        const auto read = wine32::ReadGameReport(report, error);
        EXPECT_TRUE(read.has_value()) << c.name << ": " << error;
        if (read) {
            out.game_ran = true;
            out.image = ReportedImage(c.variant, read->run);
        }
    }
    return out;
}

// ---- the comparison, the same for every folder

std::string FirstDifferences(const standin::HostImage& emulated, const standin::HostImage& wine, std::size_t& count) {
    std::string text;
    count = 0;
    for (std::uint32_t at = standin::kImageBase; at < standin::kImageEnd; ++at) {
        if (emulated.u8(at) == wine.u8(at)) continue;
        if (++count <= 10) {
            char line[96];
            std::snprintf(line, sizeof line, "0x%X: emulated 0x%02X, wine 0x%02X\n", at, emulated.u8(at), wine.u8(at));
            text += line;
        }
    }
    return text;
}

void ExpectTheEmulatedLayersRun(const WineCase& c) {
    SCOPED_TRACE(c.name + " (" + std::string(standin::variant_name(c.variant)) + ", \"" + c.arguments + "\")");
    const Outcome wine = WineRun(c);
    const Outcome emulated = EmulatedRun(c);
    EXPECT_EQ(wine.boxes, emulated.boxes);
    EXPECT_EQ(wine.exit_code, emulated.exit_code);
    EXPECT_EQ(wine.window, emulated.window);
    EXPECT_EQ(wine.settings, emulated.settings) << "quayside.ini afterwards";
    EXPECT_EQ(wine.game_ran, emulated.game_ran) << "the game let run";
    for (const std::string& host : wine.hosts) {
        EXPECT_NE(host, "alive") << "a game left running";
        if (!emulated.game_ran) {
            EXPECT_NE(host, std::to_string(wine32::kGameReportWritten)) << "a game that ran";
        }
    }
    if (emulated.game_ran) {
        EXPECT_EQ(wine.hosts, std::vector<std::string>{std::to_string(wine32::kGameReportWritten)});
    }
    if (wine.image && emulated.image) {
        std::size_t count = 0;
        const std::string differences = FirstDifferences(*emulated.image, *wine.image, count);
        EXPECT_EQ(count, 0u) << "bytes of the game's image that differ from the emulated launch's:\n" << differences;
        // The answer key too: what the oracle has the launch leave.
        const auto start = quayside::testing::ExpectedStartOf(c.settings.value_or(""), c.arguments);
        const auto expected = quayside::testing::ExpectedLaunchOf(c.variant, c.settings.value_or(""),
                                                                  {.use_debug_scm = start.use_debug_scm});
        EXPECT_EQ(quayside::testing::LaunchImageMismatch(expected, *wine.image), "");
    }
}

// ---- the driver's one run

class Wine32ShippedLauncher : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!logs->empty() || !driver_output->empty()) return;
        wine32::FreshWorkDir("shipped_launcher");
        Cases() = AllCases();
        // QUAYSIDE_WINE32_CASES=name,name,...: only those folders (a quicker run while working on one).
        if (const char* only = std::getenv("QUAYSIDE_WINE32_CASES"); only != nullptr && *only != 0) {
            const std::string names = "," + std::string(only) + ",";
            std::erase_if(Cases(), [&](const WineCase& c) { return names.find("," + c.name + ",") == std::string::npos; });
        }
        std::vector<e2e::DriverScenario> runs;
        for (const WineCase& c : Cases()) {
            PrepareFolder(c);
            e2e::DriverScenario run;
            run.name = c.name;
            run.dir = FolderOf(c);
            run.args = c.arguments;
            run.dump = false;
            run.box_icons = true;
            run.end_host = c.end_game;
            run.personal = Work() / "personal";
            if (c.lock_settings) run.lock = FolderOf(c) / "quayside.ini";
            run.timeout_ms = 240000;
            run.pace_ms = 1500;
            fs::create_directories(run.personal);
            runs.push_back(run);
        }
        // Wine hands a folder named outside the code page to a program only in a UTF-8 locale.
        e2e::WineKind kind = wine32::Kind();
        kind.env.emplace_back("LANG", "C.UTF-8");
        e2e::WineSession wine(wine32::Prefix(), kind);
        e2e::WineResult result;
        *logs = e2e::RunDriver(wine, runs, Work() / "driver", &result, {wine32::UiDriver(), std::chrono::minutes(40)});
        *driver_output = result.output + " exit " + std::to_string(result.exit_code);
        *unfinished = e2e::UnfinishedScenarios(*logs, runs, result);
        std::printf("the driver's run of %zu folders: %.1f s\n", runs.size(), result.seconds);
    }

    void SetUp() override { ASSERT_EQ(*unfinished, ""); }
};

// ---- the launch

TEST_F(Wine32ShippedLauncher, EachReleaseLaunchesWithTheShippedSettingsAsInTheEmulatedLayer) {
    for (Variant v : standin::kViceCityVariants) {
        const WineCase& c = CaseNamed("release_" + std::string(standin::variant_name(v)));
        ExpectTheEmulatedLayersRun(c);
        EXPECT_TRUE(WineRun(c).game_ran) << c.name << ": the game reported no image";
    }
}

TEST_F(Wine32ShippedLauncher, EachSettingsFileGivesTheBoxesImageAndFileOfTheEmulatedLayer) {
    std::size_t launched = 0, fatal = 0;
    for (const WineCase& c : Cases()) {
        if (c.name.starts_with("settings_")) ++launched;
        else if (c.name.starts_with("fatal_")) ++fatal;
        else continue;
        ExpectTheEmulatedLayersRun(c);
    }
    EXPECT_EQ(launched, quayside::shipped::LaunchingSettingsCases().size());
    EXPECT_EQ(fatal, 2u);
}

// A fatal value: its box, exit code 1, and the game ended, never run.
TEST_F(Wine32ShippedLauncher, AFatalValueLeavesNoGameRunning) {
    for (const char* name : {"fatal_1", "fatal_2"}) {
        const Outcome wine = WineRun(CaseNamed(name));
        ASSERT_FALSE(wine.boxes.empty()) << name;
        EXPECT_EQ(wine.boxes.back().caption, "Error") << name;
        EXPECT_EQ(wine.boxes.back().icon, "stop") << name;
        EXPECT_EQ(wine.exit_code, "1") << name;
        EXPECT_FALSE(wine.game_ran) << name;
        EXPECT_EQ(wine.hosts.size(), 1u) << name;
    }
}

// ---- the failure paths

// Ended by another program the moment it is created, before the launcher
// could write into it: the launch stops with its box (under wine the
// launcher's CreateProcess, which waits for the new process's start, fails;
// a game lost once it was started is told as a release that cannot be told
// or as the general error), and nothing is left: no game, the settings file
// as it was.
TEST_F(Wine32ShippedLauncher, AGameEndedBeforeTheLauncherWritesStopsTheLaunch) {
    const WineCase& c = CaseNamed("game_ended");
    const Outcome wine = WineRun(c);
    // The message, the reason a failed start or a refused call gives (the
    // system's text: wine's own for a process ended at creation), the stop.
    const std::string stop = "\rQuayside will not be executed.";
    const std::string messages[] = {"CreateProcess WinAPI failed to run gta-vc.exe.",
                                    "Unable to determine the version of gta-vc.exe.",
                                    "Quayside encountered a general error."};
    ASSERT_EQ(wine.boxes.size(), 1u) << ::testing::PrintToString(wine.boxes);
    const Box& box = wine.boxes.front();
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.icon, "stop");
    EXPECT_TRUE(box.text.ends_with(stop)) << box.text;
    const auto message = std::find_if(std::begin(messages), std::end(messages), [&](const std::string& m) {
        return box.text == m + stop || box.text.starts_with(m + "\r");
    });
    ASSERT_NE(message, std::end(messages)) << box.text;
    if (message == std::begin(messages)) {
        EXPECT_TRUE(box.text.starts_with(*message + "\rStarting \"C:\\Games\\Vice City\\gta-vc.exe\" failed: "))
            << "the system's reason for the failed start: " << box.text;
    }
    const bool general_error = message == std::end(messages) - 1;
    EXPECT_EQ(wine.exit_code, "1");
    EXPECT_FALSE(wine.game_ran);
    EXPECT_EQ(wine.hosts, std::vector<std::string>{kTerminatedByTheDriver});
    if (!general_error) {
        EXPECT_EQ(wine.settings, c.settings) << "written back before the release was told";
    }
}

// A GTA III program and a program of no release: the box, the settings file
// as it was, the game ended without having run.
TEST_F(Wine32ShippedLauncher, AProgramOfNoSupportedReleaseIsToldAndEnded) {
    for (const char* name : {"gta3_game", "unknown_program"}) {
        const WineCase& c = CaseNamed(name);
        ExpectTheEmulatedLayersRun(c);
        const Outcome wine = WineRun(c);
        EXPECT_EQ(wine.boxes, (std::vector<Box>{{"Error",
                                                 "Unable to determine the version of gta-vc.exe.\rQuayside will not "
                                                 "be executed.",
                                                 "stop"}}))
            << name;
        EXPECT_EQ(wine.settings, c.settings) << name << ": nothing is written";
        EXPECT_EQ(wine.hosts.size(), 1u) << name;
    }
}

// Held open by another program: told, the window shown instead of a launch,
// the file left as it was, no game started.
TEST_F(Wine32ShippedLauncher, ASettingsFileThatCannotBeReadIsToldAndLeftAlone) {
    const WineCase& c = CaseNamed("unread_settings");
    ExpectTheEmulatedLayersRun(c);
    const Outcome wine = WineRun(c);
    ASSERT_EQ(wine.boxes.size(), 1u);
    EXPECT_EQ(wine.boxes[0].caption, "Quayside Launcher");
    EXPECT_NE(wine.boxes[0].text.find("Cannot open file \"C:\\Games\\Vice City\\quayside.ini\"."), std::string::npos)
        << wine.boxes[0].text;
    EXPECT_TRUE(wine.window);
    EXPECT_EQ(wine.settings, c.settings);
    EXPECT_TRUE(wine.hosts.empty());
}

// In a folder named "Игры" (outside code page 1252): the launcher finds its
// quayside.ini and launches with it, rather than showing its window with
// every default.
TEST_F(Wine32ShippedLauncher, AGameFolderNamedOutsideTheCodePageIsLaunchedWithItsSettings) {
    const WineCase& c = CaseNamed("cyrillic_folder");
    ExpectTheEmulatedLayersRun(c);
    const Outcome wine = WineRun(c);
    EXPECT_FALSE(wine.window) << "the window: quayside.ini was not found";
    EXPECT_TRUE(wine.boxes.empty());
    EXPECT_TRUE(wine.game_ran);
    EXPECT_EQ(wine.exit_code, "0");
    EXPECT_EQ(wine.settings, c.settings);
}

// ---- -check

TEST_F(Wine32ShippedLauncher, CheckNamesEachReleaseAndTellsOtherProgramsAndChangesNothing) {
    // What the check says of the game's program: a release it supports, or what stops the launch.
    const std::string unsupported = " (as far as the launcher can tell): the launch would end with";
    const std::pair<const char*, std::string> named[] = {
        {"check_r1", "Vice City US 1.0."},
        {"check_r2", "Vice City US 1.1."},
        {"check_r3", "Vice City Australian 1.0."},
        {"check_r4", "Vice City German 1.0."},
        {"check_r5", "Vice City German 1.1."},
        {"check_gta3", "GTA III 1.1" + unsupported},
        {"check_unknown", "not a supported release" + unsupported},
    };
    for (const auto& [name, release] : named) {
        SCOPED_TRACE(name);
        const WineCase& c = CaseNamed(name);
        const Outcome wine = WineRun(c);
        if (wine.boxes.size() != 1) {
            ADD_FAILURE() << wine.boxes.size() << " boxes: " << ::testing::PrintToString(wine.boxes);
            continue;
        }
        EXPECT_EQ(wine.boxes[0].caption, "Quayside setup check");
        const std::string said = "\"C:\\Games\\Vice City\\gta-vc.exe\" is " + release;
        EXPECT_NE(wine.boxes[0].text.find(said), std::string::npos) << said << "\n" << wine.boxes[0].text;
        const std::string report = e2e::ReadText(FolderOf(c) / "quayside-check.txt");
        EXPECT_NE(Replaced(report, e2e::WineSession::windows_path(FolderOf(c)), quayside::shipped::kGameFolder)
                      .find(said),
                  std::string::npos)
            << report;
        EXPECT_EQ(wine.exit_code, "0");
        EXPECT_FALSE(wine.game_ran);
        for (const std::string& host : wine.hosts) EXPECT_NE(host, "alive");
        // The folder as it was made, apart from the report.
        auto files = e2e::FolderFiles(FolderOf(c));
        EXPECT_EQ(files.erase("quayside-check.txt"), 1u);
        const WineCase fresh{.name = c.name + ".fresh", .variant = c.variant, .settings = c.settings,
                             .arguments = c.arguments, .program = c.program};
        PrepareFolder(fresh);
        EXPECT_EQ(files, e2e::FolderFiles(FolderOf(fresh)));
        fs::remove_all(FolderOf(fresh));
    }
}

}  // namespace

int main(int argc, char** argv) { return wine32::RunTests(argc, argv, wine32::Needs::MemoryOfAnotherProcess); }
