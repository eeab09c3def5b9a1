// The shipped quayside.exe's window and settings editor under i386 wine,
// driven by the i686 build of the UI driver: the main window walked with the
// keyboard (Tab round the window, the browse dialog opened and cancelled from
// its button and from Alt+Down, F1, the "?" help, Escape), Enter, and
// Advanced: the editor over a game it cannot read (no memory access into
// another process here), every page shown once and screenshotted, Cancel.
// The screenshots go beside the wine64 layer's, as wine32_*.png.
#include <gtest/gtest.h>

#include <map>

#include "e2e/launcher_run.hpp"
#include "wine32/layer.hpp"

namespace {

namespace fs = wine32::fs;
using e2e::ReadText;
using e2e::WineSession;
using Line = std::vector<std::string>;

const fs::path kRelease = QUAYSIDE_E2E_RELEASE_DIR;

// Every page of the editor, leaves only, by the name the editor gives it,
// with the name of its screenshot. Without the game's values the Appearance
// page has no HUD and Water pages of its own.
const std::pair<const char*, const char*> kPages[] = {
    {"tabSystem", "system"}, {"tabMap", "map"},         {"tabWeapons", "weapons"},
    {"tabDebug", "debug"},   {"tabAudio", "audio"},     {"tabObjects", "objects"},
    {"tabAppearance", "appearance"},                    {"tabCarHandling", "carhandling"},
};

fs::path Work() { return e2e::native_build_dir() / "wine32" / "work" / "launcher"; }

// A game folder: the player's files of dist/, a startable gta-vc.exe (held
// suspended by the launcher, never run) and the stand-in release library.
void PrepareGameFolder(const fs::path& dir) {
    fs::create_directories(dir);
    for (const char* shipped :
         {"quayside.exe", "quayside.ini", "soundgate.dll", "opbridge.asi", "streetflow.asi", "streetflow.cfg"})
        fs::copy_file(wine32::ShippedDir() / shipped, dir / shipped);
    fs::copy_file(kRelease / "wine32/quayside_wine32_exit.exe", dir / "gta-vc.exe");
    fs::copy_file(kRelease / "standin/vcversion/vcversion.dll", dir / "vcversion.dll");
}

std::string EditorSteps() {
    std::string steps = "pages\nfocus\ntext\tlblStatus\ntext\tedtLimStreamingO\ntext\tedtLimStreamingN\n";
    for (const auto& [page, shot] : kPages)
        // A moment for the page control to paint its new tab: the editor runs under emulation.
        steps += "show\t" + std::string(page) + "\nwait\t2000\nshot\t" +
                 WineSession::windows_path(Work() / "advanced" / (std::string(shot) + ".bmp")) + "\n";
    steps += "rows\tlstWavePath\t0\t0\nrows\tlstObjects\t0\t0\nrows\tlstCarHandling\t0\t0\nclick\tbtnCancel\n";
    return steps;
}

class Wine32LauncherUi : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        wine32::FreshWorkDir("launcher");
        std::vector<e2e::DriverScenario> runs;
        auto scenario = [&runs](const std::string& name, const std::string& action) -> e2e::DriverScenario& {
            const fs::path dir = Work() / name;
            PrepareGameFolder(dir);
            e2e::DriverScenario run;
            run.name = name;
            run.dir = dir;
            run.args = "-showconfig";
            run.window_action = action;
            run.dump = false;
            run.personal = Work() / "personal";
            run.timeout_ms = 300000;
            run.pace_ms = 1500;
            fs::create_directories(run.personal);
            runs.push_back(run);
            return runs.back();
        };
        scenario("keys", "keys").screenshot = true;
        scenario("enter", "enter");
        scenario("advanced", "advanced").editor_steps = EditorSteps();
        // quayside.ini held open by another program until the launcher's
        // first box: free again when Apply is pressed.
        e2e::DriverScenario& unread = scenario("unread", "advanced");
        unread.lock = Work() / "unread" / "quayside.ini";
        unread.unlock_after_box = true;
        unread.editor_steps = "click\tbtnApply\nwaitbox\nclick\tbtnCancel\n";
        e2e::WineSession wine = wine32::Session();
        e2e::WineResult result;
        *logs_ = e2e::RunDriver(wine, runs, Work() / "driver", &result, {wine32::UiDriver(), std::chrono::minutes(20)});
        *driver_output_ = result.output + " exit " + std::to_string(result.exit_code);
        std::printf("the driver's run: %.1f s\n", result.seconds);
        e2e::SaveArtifact(Work() / "keys" / "window.bmp", "wine32_launcher_window.png");
        for (const auto& [page, shot] : kPages)
            e2e::SaveArtifact(Work() / "advanced" / (std::string(shot) + ".bmp"),
                              "wine32_editor_" + std::string(shot) + ".png");
    }

    static std::vector<Line> Of(const std::string& kind, const std::string& scenario) {
        return e2e::LinesOf(*logs_, scenario, kind);
    }
    static Line Find(const std::string& kind, const std::string& scenario, const std::string& key) {
        return e2e::FindLine(*logs_, scenario, kind, key);
    }
    static std::string ExitOf(const std::string& scenario) {
        const auto exits = Of("exit", scenario);
        return exits.empty() ? "none" : exits[0].at(1);
    }
    static std::vector<std::string> HostsOf(const std::string& scenario) {
        std::vector<std::string> codes;
        for (const Line& line : Of("host", scenario)) codes.push_back(line.at(2));
        return codes;
    }

    static e2e::DriverLog* logs_;
    static std::string* driver_output_;
};

e2e::DriverLog* Wine32LauncherUi::logs_ = new e2e::DriverLog();
std::string* Wine32LauncherUi::driver_output_ = new std::string();

TEST_F(Wine32LauncherUi, TheWindowHasItsControlsInTabOrder) {
    const auto window = Of("window", "keys");
    ASSERT_EQ(window.size(), 1u) << *driver_output_;
    EXPECT_EQ(window[0].at(1), "TfrmLauncher");
    EXPECT_EQ(window[0].at(2), "Quayside Launcher");
    EXPECT_EQ(window[0].at(3), "342");
    EXPECT_EQ(window[0].at(4), "128");
    // class, text, left, top, width, height, enabled, tab stop; in tab order
    std::vector<Line> controls;
    for (const Line& line : Of("control", "keys"))
        controls.push_back({line[2], line[3], line[4], line[5], line[6], line[7], line[8], line[9]});
    const std::vector<Line> expected{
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
    const auto shot = Of("shot", "keys");
    ASSERT_EQ(shot.size(), 1u);
    EXPECT_EQ(shot[0].back(), "saved");
}

TEST_F(Wine32LauncherUi, TheWindowWorksFromTheKeyboard) {
    std::vector<std::string> focus;
    for (const Line& line : Of("focus", "keys")) focus.push_back(line.at(1));
    // Tab round the window (path, browse, Launch, Advanced, Exit, parameters, path), then back at the
    // path box after the browse dialog.
    EXPECT_EQ(focus, (std::vector<std::string>{"101", "102", "103", "104", "105", "106", "101", "101"}))
        << *driver_output_;
    const auto dialogs = Of("browse-dialog", "keys");
    ASSERT_EQ(dialogs.size(), 2u);  // from the button (Space) and from Alt+Down in the path box
    for (const Line& dialog : dialogs) EXPECT_EQ(dialog.at(1), "Open");
    // F1: the setup check's box.
    const auto check = Of("check", "keys");
    ASSERT_EQ(check.size(), 1u);
    EXPECT_EQ(check[0].at(1), "Quayside setup check");
    EXPECT_TRUE(fs::exists(Work() / "keys/quayside-check.txt"));
    const auto help = Of("help", "keys");
    ASSERT_EQ(help.size(), 2u);  // the "?" button's messages for Advanced and for the path box
    EXPECT_EQ(help[0].at(2).rfind("Advanced...: ", 0), 0u) << help[0].at(2);
    EXPECT_EQ(help[1].at(2).rfind("Path: ", 0), 0u) << help[1].at(2);
    EXPECT_EQ(ExitOf("keys"), "0");  // Escape closed the window
    for (const std::string& code : HostsOf("keys")) EXPECT_EQ(code, "0");  // the check's game: ended, never run
    EXPECT_EQ(ReadText(Work() / "keys/quayside.ini"), ReadText(wine32::ShippedDir() / "quayside.ini"));
}

// Enter launches: the game is started suspended, and as its release cannot
// be read here (no memory access into another process), the launch ends with
// the fatal report and the game is ended, never having run.
TEST_F(Wine32LauncherUi, EnterLaunchesAndTheUnreadableGameEndsInTheFatalReport) {
    EXPECT_EQ(Find("focus", "enter", "101"), (Line{"101", "Edit", ".\\gta-vc.exe"}));
    const auto boxes = Of("box", "enter");
    ASSERT_EQ(boxes.size(), 1u) << *driver_output_;
    EXPECT_EQ(boxes[0].at(1), "Error");
    EXPECT_EQ(boxes[0].at(2), "Unable to determine the version of gta-vc.exe.\rQuayside will not be executed.");
    EXPECT_EQ(ExitOf("enter"), "1");
    EXPECT_EQ(HostsOf("enter"), std::vector<std::string>{"0"});
}

// Advanced opens the editor over a game it cannot read: it says so, shows
// no values and takes no edits; every page shows; Cancel closes it, the
// game it started is ended, the settings file is as it was.
TEST_F(Wine32LauncherUi, TheEditorShowsEveryPageWithoutTheGamesValues) {
    const auto editor = Of("editor", "advanced");
    ASSERT_EQ(editor.size(), 1u) << *driver_output_;
    EXPECT_EQ(editor[0].at(2), "632");
    EXPECT_EQ(editor[0].at(3), "451");
    EXPECT_EQ(editor[0].at(4), "owner-disabled");  // modal
    const Line status = Find("text", "advanced", "lblStatus");
    ASSERT_EQ(status.size(), 4u);
    EXPECT_NE(status[1].find("unavailable"), std::string::npos) << status[1];
    EXPECT_EQ(Find("text", "advanced", "edtLimStreamingO"), (Line{"edtLimStreamingO", "", "disabled", "visible"}));
    EXPECT_EQ(Find("text", "advanced", "edtLimStreamingN"), (Line{"edtLimStreamingN", "", "disabled", "visible"}));
    for (const auto& [page, shot] : kPages) {
        SCOPED_TRACE(page);
        EXPECT_EQ(Find("show", "advanced", page), (Line{page, "ok"}));
        EXPECT_TRUE(fs::exists(e2e::native_build_dir() / "e2e/artifacts" / ("wine32_editor_" + std::string(shot) + ".png")));
    }
    for (const char* list : {"lstWavePath", "lstObjects", "lstCarHandling"})
        EXPECT_EQ(Find("rows", "advanced", list), (Line{list, "0"}));
    EXPECT_TRUE(Of("missing", "advanced").empty());
    EXPECT_TRUE(Of("unknown-step", "advanced").empty());
    EXPECT_EQ(ExitOf("advanced"), "0");
    EXPECT_EQ(HostsOf("advanced"), std::vector<std::string>{"0"});  // terminated, never resumed
    EXPECT_EQ(ReadText(Work() / "advanced/quayside.ini"), ReadText(wine32::ShippedDir() / "quayside.ini"));
}

// The file could not be read at start-up, so the document holds none of it:
// Apply says so and leaves the file alone, though it could be written now.
TEST_F(Wine32LauncherUi, ASettingsFileThatCouldNotBeReadIsNeverWrittenOver) {
    ASSERT_EQ(Of("unlocked", "unread").size(), 1u) << *driver_output_;
    const auto boxes = Of("box", "unread");
    ASSERT_EQ(boxes.size(), 2u) << *driver_output_;
    const std::string file = "\"" + WineSession::windows_path(Work() / "unread/quayside.ini") + "\". ";
    EXPECT_EQ(boxes[0].at(1), "Quayside Launcher");
    EXPECT_EQ(boxes[0].at(2).substr(0, 17 + file.size()), "Cannot open file " + file);
    EXPECT_EQ(boxes[1].at(1), "Quayside Launcher");
    EXPECT_EQ(boxes[1].at(2), "Cannot create file " + file +
                                  "It could not be read when the launcher started, so it is not written over.");
    EXPECT_EQ(ExitOf("unread"), "0");
    EXPECT_EQ(ReadText(Work() / "unread/quayside.ini"), ReadText(wine32::ShippedDir() / "quayside.ini"));
}

}  // namespace

int main(int argc, char** argv) { return wine32::RunTests(argc, argv); }
