// The launcher end to end under wine64: the x86_64 launcher, the stand-in
// version service and the stand-in hosts, one game folder per scenario, all
// scenarios driven by the UI driver in one wine run.
#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>
#include <map>
#include <set>
#include <thread>
#include <sstream>

#include "e2e/launcher_run.hpp"
#include "e2e/runner.hpp"
#include "launcher/tests/expected_launch.hpp"
#include "standin/host/host_image.hpp"

namespace {

namespace fs = e2e::fs;
using e2e::WineSession;
using quayside::testing::ExpectedLaunchOf;
using quayside::testing::LaunchImageMismatch;

using Line = std::vector<std::string>;

using e2e::ReadText;

struct Scenario {
    Scenario(std::string name_, standin::Variant variant_, std::string settings_)
        : name(std::move(name_)), variant(variant_), settings(std::move(settings_)) {}

    std::string name;
    standin::Variant variant = standin::Variant::US10;
    std::string settings;  // empty: no settings file
    bool has_settings = true;
    bool version_library = true;
    std::string args;
    std::string window_action = "exit";
    std::string personal;  // Linux folder set as the Personal folder
    std::string exe_path;  // extra file named as the host path
    bool lock_settings = false;  // quayside.ini held open by another program, until the first box
    bool running_host = false;   // a stand-in host (release 1) runs when the launcher starts
    fs::path game;               // the host's own folder, when it is not the launcher's
    fs::path start_in;           // the launcher's current folder, when it is not its own
    bool library_beside_game = false;  // vcversion.dll moved with the host into `game`
    bool bare_start = false;     // the bare program starts the host instead of the launcher
    bool end_at_box = false;     // the launcher ended from outside at its first box
};

const fs::path& Work() {
    static const fs::path work = e2e::native_build_dir() / "e2e" / "work" / "launcher";
    return work;
}

std::string Example() { return ReadText(e2e::source_dir() / "launcher/quayside.ini"); }

std::vector<Scenario> Scenarios() {
    const std::string personal1 = (Work() / "personal1").string();
    const std::string personal2 = (Work() / "personal2").string();
    std::vector<Scenario> list;
    // Five releases with the example settings; the first via ShowConfig and Launch.
    Scenario r1("launch_r1", standin::Variant::US10, Example() + "\r\n[Exe]\r\nShowConfig=1\r\n");
    r1.window_action = "launch";
    r1.personal = personal1;
    list.push_back(r1);
    Scenario r2("launch_r2", standin::Variant::US11, Example());
    r2.personal = personal2;
    list.push_back(r2);
    list.emplace_back("launch_r3", standin::Variant::AUS10, Example());
    list.emplace_back("launch_r4", standin::Variant::GER10, Example());
    list.emplace_back("launch_r5", standin::Variant::GER11, Example());
    // The window: without a settings file (also with -debug), with either switch, without a host.
    Scenario no_file("no_settings_file", standin::Variant::US10, "");
    no_file.has_settings = false;
    no_file.args = "-debug";
    list.push_back(no_file);
    Scenario lower("switch_lower", standin::Variant::US10, Example());
    lower.args = "-showconfig";
    list.push_back(lower);
    Scenario upper("switch_upper", standin::Variant::US10, Example());
    upper.args = "-SHOWCONFIG";
    list.push_back(upper);
    list.emplace_back("no_host_file", standin::Variant::US10, "[Exe]\r\nPath=.\\missing.exe\r\n");
    // Advanced starts a host for the editor and ends it when the editor closes.
    Scenario advanced("advanced", standin::Variant::US10, Example());
    advanced.args = "-showconfig";
    advanced.window_action = "advanced";
    list.push_back(advanced);
    // Typing a missing path disables Launch, typing it back enables it again.
    Scenario retype("retype", standin::Variant::US10, Example());
    retype.args = "-showconfig";
    retype.window_action = "retype";
    list.push_back(retype);
    // A settings file that cannot be read: the file error, the window, and a launch that never writes it,
    // though the other program has closed it by then.
    Scenario locked("settings_locked", standin::Variant::US11, Example());
    locked.lock_settings = true;
    locked.window_action = "launch";
    list.push_back(locked);
    // A game that already runs is never written to: neither when the launch runs at once nor from the
    // window (whose component attaches to the running game first), when the host it starts is refused.
    Scenario running("running_host", standin::Variant::Unrecognised, Example());
    running.running_host = true;
    list.push_back(running);
    Scenario running_window("running_host_window", standin::Variant::Unrecognised, Example());
    running_window.running_host = true;
    running_window.args = "-showconfig";
    running_window.window_action = "launch";
    list.push_back(running_window);
    // The game in a folder with blanks, named by its full path, the launcher started from another
    // folder: the quoted path starts that game (not the program the path's first word names), in its folder.
    Scenario quoted("quoted_path", standin::Variant::GER10,
                    "[Exe]\r\nPath=" + WineSession::windows_path(Work() / "quoted path/Vice City/gta-vc.exe") + "\r\n");
    quoted.game = Work() / "quoted path/Vice City";
    quoted.start_in = Work() / "quoted_start";
    list.push_back(quoted);
    // From a shortcut elsewhere, with vcversion.dll beside the game (as players put it), not
    // beside the launcher nor in the folder it is started in.
    Scenario beside("library_beside_game", standin::Variant::US11, "[Exe]\r\nPath=..\\shortcut game\\gta-vc.exe\r\n");
    beside.game = Work() / "shortcut game";
    beside.start_in = Work() / "shortcut_start";
    beside.library_beside_game = true;
    list.push_back(beside);
    // The whole window from the keyboard.
    Scenario keys("keys", standin::Variant::US10, Example());
    keys.args = "-showconfig";
    keys.window_action = "keys";
    list.push_back(keys);
    // Fatal reports.
    Scenario no_version("no_version_library", standin::Variant::US10, Example());
    no_version.version_library = false;
    list.push_back(no_version);
    list.emplace_back("gta3_host", standin::Variant::GTA3_10, Example());
    list.emplace_back("vehicules_300", standin::Variant::US10, "[Misc]\r\nVehicules=300\r\n");
    list.emplace_back("streaming_256", standin::Variant::US11, "[Misc]\r\nStreaming=256\r\n");
    Scenario not_a_program("host_cannot_start", standin::Variant::US10, "[Exe]\r\nPath=.\\notaprogram.exe\r\n");
    not_a_program.exe_path = "notaprogram.exe";
    list.push_back(not_a_program);
    list.emplace_back("general_error", standin::Variant::US10, "[Misc]\r\nPeds=150\r\n[WavePath]\r\nabc=x.wav\r\n");
    // Warnings, then the launch goes on.
    list.emplace_back("warnings", standin::Variant::US11,
                    "[Misc]\r\nUserPath=\\A folder name far longer than the host's slot\r\n"
                    "[WavePath]\r\n7=abcdefghijklmnopqrstuvwxyz0123\r\n");
    // The same launch ended from outside (as the task manager ends it) at its first warning box.
    Scenario ended("ended_at_warning", standin::Variant::US11,
                   "[Misc]\r\nUserPath=\\A folder name far longer than the host's slot\r\n");
    ended.end_at_box = true;
    list.push_back(ended);
    // The driver itself: a program that starts the host, resumes it and ends at once, with nothing
    // to watch in between, still has its host seen (a few times, as it is about timing).
    for (const char* name : {"bare_start_1", "bare_start_2", "bare_start_3"}) {
        Scenario bare(name, standin::Variant::US10, Example());
        bare.bare_start = true;
        list.push_back(bare);
    }
    return list;
}

class LauncherEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fs::remove_all(Work());
        fs::create_directories(Work());
        // Personal folder 1: the host's settings file, no mod folder yet.
        fs::create_directories(Work() / "personal1/GTA Vice City User Files");
        e2e::write_file(Work() / "personal1/GTA Vice City User Files/gta_vc.set", "host settings");
        // Personal folder 2: a mod folder that already has its own copy.
        fs::create_directories(Work() / "personal2/GTA Vice City User Files");
        fs::create_directories(Work() / "personal2/Quayside User Files");
        e2e::write_file(Work() / "personal2/GTA Vice City User Files/gta_vc.set", "host settings");
        e2e::write_file(Work() / "personal2/Quayside User Files/gta_vc.set", "mod settings");

        // The game that runs beside some launches, and a program named by the first word of a path
        // with blanks (a stand-in host of no known release).
        fs::create_directories(Work() / "running");
        fs::copy_file(e2e::wine_build_dir() / "standin/host/gta-vc/variants/r1/gta-vc.exe",
                      Work() / "running/gta-vc.exe");
        fs::copy_file(e2e::wine_build_dir() / "standin/host/gta-vc/variants/unknown/gta-vc.exe",
                      Work() / "quoted.exe");

        std::vector<e2e::DriverScenario> runs;
        for (const Scenario& s : Scenarios()) {
            const fs::path dir = Work() / s.name;
            e2e::PrepareGameFolder({dir, s.variant, s.has_settings, s.settings, s.version_library});
            if (!s.exe_path.empty()) e2e::write_file(dir / s.exe_path, "this is not a program");
            e2e::DriverScenario run;
            run.name = s.name;
            run.dir = dir;
            if (!s.game.empty()) {
                fs::create_directories(s.game);
                fs::rename(dir / "gta-vc.exe", s.game / "gta-vc.exe");
                if (s.library_beside_game) fs::rename(dir / "vcversion.dll", s.game / "vcversion.dll");
                run.relative_dump = true;
            }
            if (!s.start_in.empty()) {
                fs::create_directories(s.start_in);
                run.program = dir / "quayside.exe";
                run.dir = s.start_in;
            }
            if (s.bare_start) {
                run.program = e2e::wine_build_dir() / "e2e/quayside_launch_floor.exe";
                run.args = "\"" + WineSession::windows_path(dir / "gta-vc.exe") + "\"";
            }
            if (s.running_host) {
                run.running = Work() / "running/gta-vc.exe";
                run.running_dump = dir / "running.bin";
            }
            if (!s.bare_start) run.args = s.args;
            run.window_action = s.window_action;
            run.screenshot = true;
            if (s.lock_settings) run.lock = dir / "quayside.ini";
            run.unlock_after_box = s.lock_settings;
            run.end_at_box = s.end_at_box;
            // Without a Personal folder of its own a scenario gets one that is empty.
            run.personal = s.personal.empty() ? Work() / ("personal_" + s.name) : fs::path(s.personal);
            fs::create_directories(run.personal);
            runs.push_back(run);
        }
        WineSession wine(e2e::default_prefix());
        result_ = new e2e::WineResult();
        *logs_ = e2e::RunDriver(wine, runs, Work(), result_);

        // The main window's screenshot, as an artifact of the run.
        const fs::path artifacts = e2e::native_build_dir() / "e2e" / "artifacts";
        fs::create_directories(artifacts);
        e2e::run_program({"/usr/bin/convert", (Work() / "no_settings_file/window.bmp").string(),
                          (artifacts / "launcher_window.png").string()},
                         {"PATH=/usr/bin:/bin"}, std::chrono::seconds(60));
    }
    static void TearDownTestSuite() {
        delete result_;
        result_ = nullptr;
    }

    static std::vector<Line> Of(const std::string& kind, const std::string& scenario) {
        return e2e::LinesOf(*logs_, scenario, kind);
    }
    static std::string ExitOf(const std::string& scenario) {
        const auto lines = Of("exit", scenario);
        return lines.empty() ? "none" : lines[0][1];
    }
    // Exit codes of the hosts that the launcher started ("alive" if one was left running).
    static std::vector<std::string> HostsOf(const std::string& scenario) {
        std::vector<std::string> codes;
        for (const Line& line : Of("host", scenario)) codes.push_back(line[2]);
        return codes;
    }
    static std::vector<std::pair<std::string, std::string>> BoxesOf(const std::string& scenario) {
        std::vector<std::pair<std::string, std::string>> boxes;
        for (const Line& line : Of("box", scenario)) boxes.emplace_back(line[1], line.size() > 2 ? line[2] : "");
        return boxes;
    }
    static void ExpectDumpAsLaunched(const std::string& name, standin::Variant variant, const std::string& settings,
                                     const fs::path& dump_file = {}) {
        const std::vector<std::uint8_t> dump = e2e::read_file(dump_file.empty() ? Work() / name / "dump.bin" : dump_file);
        const quayside::testing::ExpectedLaunch expected = ExpectedLaunchOf(variant, settings);
        ASSERT_EQ(dump.size(), expected.image.section().size()) << name;
        // The dump holds the image from its first section on; the header page before it is never written.
        std::vector<std::uint8_t> bytes(expected.image.bytes().begin(),
                                        expected.image.bytes().begin() +
                                            (standin::kImageSectionStart - standin::kImageBase));
        bytes.insert(bytes.end(), dump.begin(), dump.end());
        EXPECT_EQ(LaunchImageMismatch(expected, standin::HostImage(std::move(bytes))), "") << name;
    }

    static std::string Fatal(const std::string& message) { return message + "\rQuayside will not be executed."; }

    static e2e::WineResult* result_;
    static e2e::DriverLog* logs_;
};

e2e::WineResult* LauncherEndToEnd::result_ = nullptr;
e2e::DriverLog* LauncherEndToEnd::logs_ = new e2e::DriverLog();

TEST_F(LauncherEndToEnd, DriverRanEveryScenario) {
    ASSERT_NE(result_, nullptr);
    EXPECT_EQ(result_->exit_code, 0) << result_->output;
    for (const Scenario& s : Scenarios()) EXPECT_EQ(Of("end", s.name).size(), 1u) << s.name;
}

TEST_F(LauncherEndToEnd, EachReleaseIsLaunchedWithExactlyTheExpectedWrites) {
    for (const Scenario& s : Scenarios()) {
        if (s.name.rfind("launch_r", 0) != 0) continue;
        SCOPED_TRACE(s.name);
        EXPECT_TRUE(BoxesOf(s.name).empty());
        EXPECT_EQ(ExitOf(s.name), "0");
        EXPECT_EQ(HostsOf(s.name), std::vector<std::string>{"77"});  // resumed: it ran and dumped
        EXPECT_EQ(Of("window", s.name).size(), s.name == "launch_r1" ? 1u : 0u);
        ExpectDumpAsLaunched(s.name, s.variant, s.settings);
    }
}

TEST_F(LauncherEndToEnd, TheDriverSeesAHostThatComesAndGoesWithItsStarter) {
    for (const char* name : {"bare_start_1", "bare_start_2", "bare_start_3"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ExitOf(name), "0");
        EXPECT_TRUE(fs::exists(Work() / name / "dump.bin"));
        EXPECT_EQ(HostsOf(name), std::vector<std::string>{"77"});
    }
}

// The launch takes the "ShowConfig" line out and leaves every other line as
// it was, the comments too; a launch that changes nothing writes nothing.
TEST_F(LauncherEndToEnd, ShowConfigShowsTheWindowOnceAndIsGoneAfterTheLaunch) {
    const std::string after = ReadText(Work() / "launch_r1/quayside.ini");
    EXPECT_EQ(after, Example() + "\r\n[Exe]\r\n");
    EXPECT_EQ(ReadText(Work() / "launch_r2/quayside.ini"), Example());
    EXPECT_FALSE(fs::exists(Work() / "launch_r1/quayside.quayside-new"));
}

TEST_F(LauncherEndToEnd, UserFolderIsMadeAndSeededOnlyWhenItHasNoCopy) {
    EXPECT_EQ(ReadText(Work() / "personal1/Quayside User Files/gta_vc.set"), "host settings");
    EXPECT_EQ(ReadText(Work() / "personal2/Quayside User Files/gta_vc.set"), "mod settings");
    EXPECT_TRUE(fs::is_directory(Work() / "personal_launch_r3/Quayside User Files"));
    EXPECT_FALSE(fs::exists(Work() / "personal_launch_r3/Quayside User Files/gta_vc.set"));
}

TEST_F(LauncherEndToEnd, WindowAppearsWithoutSettingsFileOrWithEitherSwitch) {
    for (const char* name : {"no_settings_file", "switch_lower", "switch_upper", "no_host_file"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(Of("window", name).size(), 1u);
        EXPECT_EQ(Of("window", name)[0][2], "Quayside Launcher");
        EXPECT_EQ(ExitOf(name), "0");
        EXPECT_TRUE(HostsOf(name).empty());  // Exit starts nothing
        EXPECT_TRUE(BoxesOf(name).empty());
    }
    EXPECT_FALSE(fs::exists(Work() / "no_settings_file/quayside.ini"));  // nothing written without a launch
}

TEST_F(LauncherEndToEnd, WindowHasItsControlsInPlaceAndInTabOrder) {
    const Line window = Of("window", "no_settings_file").at(0);
    ASSERT_EQ(window.size(), 13u);
    EXPECT_EQ(window[3], "342");
    EXPECT_EQ(window[4], "128");
    // Fixed single border, system menu and help button only, centred on the screen.
    const unsigned long style = std::stoul(window[7]), ex_style = std::stoul(window[8]);
    EXPECT_EQ(style & 0x00040000ul, 0ul);      // not resizable
    EXPECT_EQ(style & 0x00030000ul, 0ul);      // no minimize or maximize button
    EXPECT_NE(style & 0x00080000ul, 0ul);      // system menu
    EXPECT_NE(ex_style & 0x00000400ul, 0ul);   // help button
    EXPECT_NEAR(std::stoi(window[5]), (std::stoi(window[11]) - std::stoi(window[9])) / 2, 1);
    EXPECT_NEAR(std::stoi(window[6]), (std::stoi(window[12]) - std::stoi(window[10])) / 2, 1);
    // class, text, left, top, width, height, enabled, tab stop; in tab order
    std::vector<std::vector<std::string>> controls;
    for (const Line& line : Of("control", "no_settings_file"))
        controls.push_back({line[2], line[3], line[4], line[5], line[6], line[7], line[8], line[9]});
    // The browse button lies at the right end of the path box, above it; Tab
    // reaches it right after the box (TheWindowWorksFromTheKeyboard).
    const std::vector<std::vector<std::string>> expected{
        {"Static", "Path:", "8", "8", controls.at(0).at(4), "13", "enabled", "-"},
        {"Button", "...", "314", "26", "21", "17", "enabled", "-"},
        {"Edit", ".\\gta-vc.exe", "8", "24", "329", "21", "enabled", "tabstop"},
        {"Button", "&Launch", "8", "96", "89", "25", "enabled", "tabstop"},
        {"Button", "&Advanced...", "128", "96", "89", "25", "enabled", "tabstop"},
        {"Button", "&Exit", "248", "96", "89", "25", "enabled", "tabstop"},
        {"Static", "Parameters:", "8", "48", controls.at(6).at(4), "13", "enabled", "-"},
        {"Edit", "", "8", "64", "329", "21", "enabled", "tabstop"},
    };
    EXPECT_EQ(controls, expected);
    // Without a host file Launch is disabled.
    for (const Line& line : Of("control", "no_host_file"))
        if (line[3] == "&Launch") {
            EXPECT_EQ(line[8], "disabled");
        }
    EXPECT_TRUE(fs::exists(e2e::native_build_dir() / "e2e/artifacts/launcher_window.png"));
}

TEST_F(LauncherEndToEnd, AdvancedStartsTheHostForTheEditorAndEndsItAfterwards) {
    const auto editor = Of("editor", "advanced");
    ASSERT_EQ(editor.size(), 1u);
    EXPECT_EQ(editor[0][1], "GTA-VC.EXE Editor");
    EXPECT_EQ(editor[0][4], "owner-disabled");  // modal
    EXPECT_EQ(HostsOf("advanced"), std::vector<std::string>{"0"});  // terminated, never resumed
    EXPECT_FALSE(fs::exists(Work() / "advanced/dump.bin"));
    EXPECT_EQ(ExitOf("advanced"), "0");
}

TEST_F(LauncherEndToEnd, TypingAPathSwitchesLaunchAndChangesOnlyTheDocument) {
    const auto retyped = Of("retyped", "retype");
    ASSERT_EQ(retyped.size(), 2u);
    EXPECT_EQ(retyped[0][2], "disabled");
    EXPECT_EQ(retyped[1][1], ".\\gta-vc.exe");
    EXPECT_EQ(retyped[1][2], "enabled");
    EXPECT_EQ(ReadText(Work() / "retype/quayside.ini"), Example());  // nothing written back
}

TEST_F(LauncherEndToEnd, UnreadableSettingsFileIsReportedAndNeverWrittenBack) {
    ASSERT_EQ(Of("unlocked", "settings_locked").size(), 1u);  // a write would have gone through
    const auto boxes = BoxesOf("settings_locked");
    ASSERT_EQ(boxes.size(), 1u);  // no file error of a write: nothing was written
    EXPECT_EQ(boxes[0].first, "Quayside Launcher");
    const std::string prefix =
        "Cannot open file \"" + WineSession::windows_path(Work() / "settings_locked/quayside.ini") + "\". ";
    EXPECT_EQ(boxes[0].second.substr(0, prefix.size()), prefix);
    EXPECT_GT(boxes[0].second.size(), prefix.size());  // the system's reason follows
    EXPECT_EQ(Of("window", "settings_locked").size(), 1u);  // no usable settings file: the window shows
    EXPECT_EQ(HostsOf("settings_locked"), std::vector<std::string>{"77"});
    ExpectDumpAsLaunched("settings_locked", standin::Variant::US11, "");  // launched on the defaults
    EXPECT_EQ(ReadText(Work() / "settings_locked/quayside.ini"), Example());
}

TEST_F(LauncherEndToEnd, AGameThatAlreadyRunsIsNeverWrittenTo) {
    const standin::HostImage original = standin::build_host_image(standin::Variant::US10);
    for (const char* name : {"running_host", "running_host_window"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Of("running", name).front().at(1), "window");  // it ran, its window shown, before the launcher
        EXPECT_EQ(BoxesOf(name), (std::vector<std::pair<std::string, std::string>>{
                                     {"Error", Fatal("Unable to determine the version of gta-vc.exe.")}}));
        EXPECT_EQ(HostsOf(name), std::vector<std::string>{"0"});  // the started host: terminated, suspended
        EXPECT_EQ(Of("running", name).back(), (Line{"running", "alive", "dumped"}));
        const std::vector<std::uint8_t> dump = e2e::read_file(Work() / name / "running.bin");
        const auto section = original.section();
        ASSERT_EQ(dump.size(), section.size());
        EXPECT_TRUE(std::equal(dump.begin(), dump.end(), section.begin())) << "the running game was written to";
    }
    EXPECT_EQ(Of("window", "running_host_window").size(), 1u);
}

TEST_F(LauncherEndToEnd, TheGameStartsFromItsQuotedPathInItsOwnFolder) {
    EXPECT_TRUE(BoxesOf("quoted_path").empty());
    EXPECT_EQ(ExitOf("quoted_path"), "0");
    EXPECT_EQ(HostsOf("quoted_path"), std::vector<std::string>{"77"});
    // The host wrote its dump, named without a folder, into its own folder.
    EXPECT_FALSE(fs::exists(Work() / "quoted_start/dump.bin"));
    ExpectDumpAsLaunched("quoted_path", standin::Variant::GER10, "", Work() / "quoted path/Vice City/dump.bin");
}

TEST_F(LauncherEndToEnd, FromAShortcutVcversionBesideTheGameIsFound) {
    ASSERT_FALSE(fs::exists(Work() / "library_beside_game/vcversion.dll"));
    EXPECT_TRUE(BoxesOf("library_beside_game").empty());
    EXPECT_EQ(ExitOf("library_beside_game"), "0");
    EXPECT_EQ(HostsOf("library_beside_game"), std::vector<std::string>{"77"});
    ExpectDumpAsLaunched("library_beside_game", standin::Variant::US11, "[Exe]\r\nPath=..\\shortcut game\\gta-vc.exe\r\n",
                         Work() / "shortcut game/dump.bin");
}

TEST_F(LauncherEndToEnd, TheWindowWorksFromTheKeyboard) {
    std::vector<std::string> focus;
    for (const Line& line : Of("focus", "keys")) focus.push_back(line.at(1));
    // Tab round the window (path, browse, Launch, Advanced, Exit, parameters, path), then back at the
    // path box after the browse dialog.
    EXPECT_EQ(focus, (std::vector<std::string>{"101", "102", "103", "104", "105", "106", "101", "101"}));
    const auto dialogs = Of("browse-dialog", "keys");
    ASSERT_EQ(dialogs.size(), 2u);  // from the button (Space) and from Alt+Down in the path box
    for (const Line& dialog : dialogs) EXPECT_EQ(dialog.at(1), "Open");
    // F1 runs the setup check: its box, and the game it started to learn the release ended again.
    const auto check = Of("check", "keys");
    ASSERT_EQ(check.size(), 1u);
    EXPECT_EQ(check[0].at(1), "Quayside setup check");
    EXPECT_NE(check[0].at(2).find("is Vice City US 1.0."), std::string::npos) << check[0].at(2);
    // The line naming the report file, right after the summary.
    EXPECT_EQ(check[0].at(2).find("\r\n"), check[0].at(2).find(".\r\nThe whole report is in ") + 1) << check[0].at(2);
    EXPECT_TRUE(fs::exists(Work() / "keys/quayside-check.txt"));
    const auto help = Of("help", "keys");
    ASSERT_EQ(help.size(), 2u);  // the "?" button's messages for Advanced and for the path box
    EXPECT_EQ(help[0].at(1), "Quayside Launcher");
    EXPECT_EQ(help[0].at(2).rfind("Advanced...: ", 0), 0u) << help[0].at(2);
    // A relative path is taken from the folder the launcher is started in, as the launch resolves it.
    EXPECT_EQ(help[1].at(2).rfind("Path: ", 0), 0u) << help[1].at(2);
    EXPECT_NE(help[1].at(2).find("relative to the folder the launcher is started in"), std::string::npos)
        << help[1].at(2);
    EXPECT_EQ(help[1].at(2).find("launcher's folder"), std::string::npos) << help[1].at(2);
    EXPECT_EQ(ExitOf("keys"), "0");  // Escape closed the window
    // The check's game lives only while the check runs; if the driver saw it, it was ended, never resumed.
    for (const std::string& code : HostsOf("keys")) EXPECT_EQ(code, "0");
    EXPECT_EQ(ReadText(Work() / "keys/quayside.ini"), Example());
}

TEST_F(LauncherEndToEnd, TheProgramHasAnIconOfItsOwn) {
    const auto icon = Of("icon", "no_settings_file");
    ASSERT_EQ(icon.size(), 1u);
    EXPECT_EQ(icon[0].at(1), "1");  // the screenshot artifact shows it in the title bar
}

struct FatalExpectation {
    const char* scenario;
    std::string text;
    bool host_started;
};

TEST_F(LauncherEndToEnd, FatalReportsShowTheirTextAndTerminateTheHost) {
    const std::vector<FatalExpectation> cases{
        {"no_version_library", Fatal("Unable to determine the version of gta-vc.exe."), true},
        {"gta3_host", Fatal("Unable to determine the version of gta-vc.exe."), true},
        {"vehicules_300", Fatal("Unable to change the number of vehicules."), true},
        {"streaming_256", Fatal("Unable to change streaming memory."), true},
        {"host_cannot_start", "", false},
        {"general_error", Fatal("Quayside encountered a general error."), true},
    };
    for (const FatalExpectation& c : cases) {
        SCOPED_TRACE(c.scenario);
        if (c.text.empty()) {
            // The system's reason on the line after the message: the program
            // as started, and wine's text of its error code.
            std::string program = "Z:" + (Work() / c.scenario / "notaprogram.exe").string();
            std::replace(program.begin(), program.end(), '/', '\\');
            const auto boxes = BoxesOf(c.scenario);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].first, "Error");
            const std::string& text = boxes[0].second;
            const std::string head = "CreateProcess WinAPI failed to run gta-vc.exe.\rStarting \"" + program + "\" failed: ";
            const std::string tail = " (error 193)\rQuayside will not be executed.";
            EXPECT_EQ(text.rfind(head, 0), 0u) << text;
            EXPECT_TRUE(text.size() > head.size() + tail.size() && text.ends_with(tail)) << text;
        } else {
            EXPECT_EQ(BoxesOf(c.scenario), (std::vector<std::pair<std::string, std::string>>{{"Error", c.text}}));
        }
        EXPECT_EQ(ExitOf(c.scenario), "1");
        // Terminated with exit code 0 while still suspended: it never ran, so it dumped nothing.
        EXPECT_EQ(HostsOf(c.scenario), c.host_started ? std::vector<std::string>{"0"} : std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(Work() / c.scenario / "dump.bin"));
        EXPECT_TRUE(Of("window", c.scenario).empty());
    }
}

TEST_F(LauncherEndToEnd, WarningsAreShownAndTheLaunchGoesOn) {
    const std::vector<std::pair<std::string, std::string>> boxes{
        {"Warning", "Unable to change the path to user settings directory.\rThe user settings of GTA: Vice City "
                    "will be used."},
        {"Warning", "Unable to change at least one path to WAV-file.\rSome audio sequences from GTA3 may be "
                    "incorrect."}};
    EXPECT_EQ(BoxesOf("warnings"), boxes);
    EXPECT_EQ(ExitOf("warnings"), "0");
    EXPECT_EQ(HostsOf("warnings"), std::vector<std::string>{"77"});
    for (const Scenario& s : Scenarios())
        if (s.name == "warnings") ExpectDumpAsLaunched(s.name, s.variant, s.settings);
}

// A launcher ended while its warning box waits, before it lets the game run:
// the game, held in the launcher's job, ends with it (exit code 0, never
// run: no dump) instead of staying suspended.
TEST_F(LauncherEndToEnd, ALauncherEndedBeforeTheResumeLeavesNoGame) {
    EXPECT_EQ(BoxesOf("ended_at_warning"),
              (std::vector<std::pair<std::string, std::string>>{
                  {"Warning", "Unable to change the path to user settings directory.\rThe user settings of GTA: Vice "
                              "City will be used."}}));
    EXPECT_EQ(Of("ended-at-box", "ended_at_warning").size(), 1u);
    EXPECT_EQ(ExitOf("ended_at_warning"), "1");
    EXPECT_EQ(HostsOf("ended_at_warning"), std::vector<std::string>{"0"}) << "\"alive\": a suspended game was left";
    EXPECT_FALSE(fs::exists(Work() / "ended_at_warning" / "dump.bin"));
}

// The DLLs that wine's loader reports for the launcher's own process in a
// run with WINEDEBUG=+pid,+loaddll, by file name in lower case.
std::set<std::string> LauncherModules(const std::string& trace) {
    std::istringstream lines(trace);
    std::string launcher_process;
    std::set<std::string> modules;
    for (std::string line; std::getline(lines, line);) {
        const auto loaded = line.find(":trace:loaddll:build_module Loaded L\"");
        if (loaded == std::string::npos) continue;
        const std::string process = line.substr(0, line.find(':'));
        const auto name_start = line.find('"', loaded) + 1;
        std::string path = line.substr(name_start, line.find('"', name_start) - name_start);
        std::string name = path.substr(path.find_last_of('\\') + 1);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "quayside.exe") launcher_process = process;
        if (!launcher_process.empty() && process == launcher_process) modules.insert(name);
    }
    return modules;
}

// A launch that shows nothing loads no window, drawing, common-control or
// dialog library: they are delay-imported and loaded on their first call.
TEST(LauncherModules, ALaunchThatRunsAtOnceLoadsOnlyWhatTheLaunchNeeds) {
    const fs::path dir = Work() / "modules";
    e2e::PrepareGameFolder({dir, standin::Variant::US11, true, Example(), true});
    WineSession wine(e2e::default_prefix());
    e2e::WineRun run;
    run.program = dir / "quayside.exe";
    run.working_dir = dir;
    run.env = {{"WINEDEBUG", "+pid,+loaddll"}, {"QUAYSIDE_HOST_DUMP", "dump.bin"}};
    const e2e::WineResult result = wine.run(run);
    ASSERT_EQ(result.exit_code, 0) << result.output;
    // The launcher ends as it resumes the host; the host then runs and writes its memory out.
    for (int i = 0; i < 600 && !fs::exists(dir / "dump.bin"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(fs::exists(dir / "dump.bin"));
    // ucrtbase, sechost and kernelbase are what wine's msvcrt, advapi32 and kernel32 are built on.
    const std::set<std::string> expected{"quayside.exe", "kernelbase.dll", "kernel32.dll", "msvcrt.dll",
                                         "ucrtbase.dll", "sechost.dll",    "advapi32.dll", "vcversion.dll"};
    EXPECT_EQ(LauncherModules(result.output), expected) << result.output;
}

}  // namespace
