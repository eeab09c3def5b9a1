// The settings editor end to end under wine64: the launcher's "&Advanced..."
// opens it over a suspended stand-in host; the UI driver edits, sorts, picks a
// colour, presses keys, screenshots every page and closes it by Apply, Cancel
// or Escape; the settings file and the host's end are checked afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "e2e/launcher_run.hpp"
#include "e2e/runner.hpp"
#include "standin/host/host_image.hpp"

namespace {

namespace fs = e2e::fs;
using e2e::ReadText;
using e2e::WineSession;
using Line = std::vector<std::string>;

constexpr const char* kSettings =
    "[Exe]\r\nPath=.\\gta-vc.exe\r\n\r\n[Misc]\r\nPeds=150\r\n\r\n[HUD]\r\nshieldR=7\r\n";

const char* const kPages[] = {"system", "map", "weapons", "debug", "audio", "objects", "hud", "water", "carhandling"};

struct Scenario {
    std::string name;
    standin::Variant variant = standin::Variant::US10;
    std::string steps;
    std::vector<std::string> files;  // made in the game folder
    bool lock_settings = false;      // quayside.ini held open by another program
    std::string settings = kSettings;
    int openings = 1;  // of the editor, each over a host of its own
    bool unlock_after_box = false;   // the other program closes it after the launcher's first box
    bool launcher_in_corner = false;  // the launcher moved into its work area's bottom right corner first
};

// The entry typed into a path box: 24 characters, most of them the widest
// letter a game path has.
constexpr const char* kLongestPath = "AUDIO\\WWWWWWWWWWWWWW.WAV";

const fs::path& Work() {
    static const fs::path work = e2e::native_build_dir() / "e2e" / "work" / "editor";
    return work;
}

std::string Shot(const std::string& scenario, const std::string& page) {
    return "shot\t" + WineSession::windows_path(Work() / scenario / (page + ".bmp")) + "\n";
}

std::vector<Scenario> Scenarios() {
    std::vector<Scenario> list;
    list.push_back({"pages", standin::Variant::US10,
                    "pages\nfocus\n" + Shot("pages", "system") +
                        "text\tedtLimStreamingO\ntext\tedtLimStreamingN\ntext\tedtUserPathN\n"
                        "page\tMap\npages\n" + Shot("pages", "map") +
                        "type\tedtLimBuildingsN\t12000\ntype\tedtLimVehiculesN\t300\ntext\tlblStatus\n"
                        "page\tWeapons\n" + Shot("pages", "weapons") +
                        "page\tDebug\n" + Shot("pages", "debug") +
                        "page\tAudio\ncolumns\tlstWavePath\nrows\tlstWavePath\t0\t3\nselect\tlstWavePath\t5\n"
                        "type\tedtWavePath\tAUDIO\\GTA3\\X.WAV\nrows\tlstWavePath\t5\t1\nrows\tlstWavePath\t107\t1\n"
                        "header\tlstWavePath\t3\nheader\tlstWavePath\t3\nrows\tlstWavePath\t0\t2\nselected\tlstWavePath\n"
                        "header\tlstWavePath\t0\nselected\tlstWavePath\nrows\tlstWavePath\t0\t1\n"
                        "select\tlstWavePath\t16\nfit\tedtWavePath\n" +
                        Shot("pages", "audio") +
                        "page\tObjects\ncolumns\tlstObjects\nrows\tlstObjects\t0\t2\nselect\tlstObjects\t1\n" +
                        Shot("pages", "objects") +
                        "page\tAppearance\npage\tHUD\ntype\tedtHUD0\t10\ncolour\t1\t2\t3\nclick\tbtnHUDColor5\nwaitbox\n"
                        "text\tedtHUD15\ntext\tedtHUD16\ntext\tedtHUD17\n" + Shot("pages", "hud") +
                        "page\tWater\n" + Shot("pages", "water") +
                        "page\tCar Handling\ncolumns\tlstCarHandling\nrows\tlstCarHandling\t19\t1\nselect\tlstCarHandling\t19\n"
                        "type\tedtCarHandling\tPOLICE\n" + Shot("pages", "carhandling") +
                        "click\tbtnApply\n",
                    {}, false});
    list.push_back({"cancel", standin::Variant::US10,
                    "page\tMap\ntype\tedtLimPedsN\t160\npage\tObjects\nclick\tchkAddDoors\npage\tAudio\n"
                    "select\tlstWavePath\t3\ntype\tedtWavePath\tX.WAV\nclick\tbtnCancel\n",
                    {}, false});
    list.push_back({"escape", standin::Variant::US10, "page\tMap\ntype\tedtLimPedsN\t160\nkey\tescape\n", {}, false});
    list.push_back({"keys", standin::Variant::US10,
                    "focus\nkey\ttab\nfocus\nkey\tshift+tab\nfocus\nkey\tctrl+tab\npages\nfocus\nkey\tctrl+tab\n"
                    "key\tctrl+tab\npages\nkey\tctrl+shift+tab\npages\n"
                    "page\tAudio\nkey\talt+v\nwaitbox\npage\tGame Parameters\npage\tMap\ntype\tedtLimPedsN\t170\n"
                    "key\tctrl+tab\nkey\tenter\n",
                    {}, false});
    list.push_back({"verify", standin::Variant::US10,
                    "page\tAudio\nclick\tbtnVerifyPaths\nwaitbox\nselected\tlstWavePath\nclick\tbtnCancel\n",
                    {"AUDIO/MISC00.WAV", "AUDIO/MISC01.WAV", "AUDIO/MISC02.WAV", "AUDIO/MISC03.WAV",
                     "AUDIO/MISC04.WAV", "AUDIO/MISC06.WAV"},
                    false});
    list.push_back({"minimize", standin::Variant::US10,
                    "launcher\nminimize\nlauncher\nrestore\nlauncher\nclick\tbtnCancel\n", {}, false});
    list.push_back({"apply_fails", standin::Variant::US10,
                    "page\tMap\ntype\tedtLimPedsN\t160\nclick\tbtnApply\nwaitbox\ntext\tedtLimPedsN\nclick\tbtnCancel\n",
                    {}, true});
    // Closed by the other program once the launcher could not read it: a
    // write would now succeed, and would put the empty document over the
    // player's settings.
    list.push_back({"unread_kept", standin::Variant::US10,
                    "page\tMap\ntype\tedtLimPedsN\t160\nclick\tbtnApply\nwaitbox\nclick\tbtnCancel\n", {}, true,
                    kSettings, 1, true});
    list.push_back({"gta3", standin::Variant::GTA3_10,
                    "text\tlblStatus\npage\tMap\ntext\tedtLimPedsN\npage\tObjects\ntext\tchkAddDoors\npage\tAudio\n"
                    "rows\tlstWavePath\t0\t1\nclick\tbtnCancel\n",
                    {}, false});
    // Entries refused while typed (each key press is a change of the box),
    // then left with Tab; the refusal notice across page changes; a path as
    // long as the box takes.
    list.push_back({"entries", standin::Variant::US10,
                    "page\tWeapons\ninto\tedtWeapCop1\ntype\tedtWeapCop1\t37\ntext\tlblStatus\nkey\ttab\n"
                    "text\tedtWeapCop1\npage\tSystem\ntext\tlblStatus\n"
                    "into\tedtLimStreamingN\ntype\tedtLimStreamingN\t999\nkey\ttab\ntext\tedtLimStreamingN\n"
                    "page\tMap\ninto\tedtParamHeliHeightN\ntype\tedtParamHeliHeightN\t1e39\nkey\ttab\n"
                    "text\tedtParamHeliHeightN\n"
                    "page\tAppearance\npage\tHUD\ninto\tedtHUD3\ntype\tedtHUD3\t256\ntext\tlblStatus\n"
                    "type\tedtHUD3\t186\ntext\tlblStatus\ntype\tedtHUD3\t256\nkey\ttab\ntext\tedtHUD3\n"
                    "text\tlblStatus\npage\tAudio\ntext\tlblStatus\n"
                    "select\tlstWavePath\t3\ntype\tedtWavePath\t" + std::string(kLongestPath) + "\nfit\tedtWavePath\n"
                    "click\tbtnApply\n",
                    {}, false});
    list.push_back({"thread", standin::Variant::US10, "page\tDebug\ntext\tedtDebugThread\nclick\tbtnApply\n", {},
                    false, "[Exe]\r\nPath=.\\gta-vc.exe\r\n\r\n[Debug]\r\nThread=MAIN\r\n"});
    // Closed by the title-bar close box, then opened again.
    list.push_back({"closebox", standin::Variant::US10,
                    "page\tMap\ntype\tedtLimPedsN\t160\nclose\npage\tMap\ntext\tedtLimPedsN\nclick\tbtnCancel\n", {},
                    false, kSettings, 2});
    // The shipped file, one value changed and applied.
    list.push_back({"apply_shipped", standin::Variant::US10, "page\tMap\ntype\tedtLimPedsN\t150\nclick\tbtnApply\n", {},
                    false, ReadText(e2e::source_dir() / "launcher/quayside.ini")});
    // Opened from a launcher in the bottom right corner of the screen.
    Scenario corner{"corner", standin::Variant::US10, "click\tbtnCancel\n", {}};
    corner.launcher_in_corner = true;
    list.push_back(corner);
    return list;
}

class EditorEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fs::remove_all(Work());
        fs::create_directories(Work());
        std::vector<e2e::DriverScenario> runs;
        for (const Scenario& s : Scenarios()) {
            const fs::path dir = Work() / s.name;
            e2e::PrepareGameFolder({dir, s.variant, true, s.settings, true});
            for (const std::string& file : s.files) {
                fs::create_directories((dir / file).parent_path());
                e2e::write_file(dir / file, "RIFF");
            }
            e2e::DriverScenario run;
            run.name = s.name;
            run.dir = dir;
            run.args = "-showconfig";
            run.window_action = "advanced";
            run.personal = Work() / "personal";
            run.editor_steps = s.steps;
            if (s.lock_settings) run.lock = dir / "quayside.ini";
            run.unlock_after_box = s.unlock_after_box;
            run.launcher_in_corner = s.launcher_in_corner;
            fs::create_directories(run.personal);
            runs.push_back(run);
        }
        WineSession wine(e2e::default_prefix());
        result_ = new e2e::WineResult();
        *logs_ = e2e::RunDriver(wine, runs, Work(), result_);

        // One screenshot per page, kept as artifacts of the run.
        for (const std::string page : kPages)
            e2e::SaveArtifact(Work() / "pages" / (page + ".bmp"), "editor_" + page + ".png");
    }
    static void TearDownTestSuite() {
        delete result_;
        result_ = nullptr;
    }

    static std::vector<Line> Of(const std::string& kind, const std::string& scenario) {
        return e2e::LinesOf(*logs_, scenario, kind);
    }
    // The fields after the kind of the first line of `kind` whose next field is `key`.
    static Line Find(const std::string& kind, const std::string& scenario, const std::string& key) {
        return e2e::FindLine(*logs_, scenario, kind, key);
    }
    // Every logged text of one control, in order.
    static std::vector<Line> Texts(const std::string& scenario, const std::string& control) {
        std::vector<Line> texts;
        for (const Line& line : Of("text", scenario))
            if (line.size() > 2 && line[1] == control) texts.push_back(line);
        return texts;
    }
    static std::string Settings(const std::string& scenario) { return ReadText(Work() / scenario / "quayside.ini"); }
    static bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

    static e2e::WineResult* result_;
    static e2e::DriverLog* logs_;
};

e2e::WineResult* EditorEndToEnd::result_ = nullptr;
e2e::DriverLog* EditorEndToEnd::logs_ = new e2e::DriverLog();

TEST_F(EditorEndToEnd, EveryScenarioRanAndEndedTheHostWithoutADump) {
    ASSERT_NE(result_, nullptr);
    EXPECT_EQ(result_->exit_code, 0) << result_->output;
    for (const Scenario& s : Scenarios()) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(Of("end", s.name).size(), 1u);
        EXPECT_TRUE(Of("missing", s.name).empty());
        EXPECT_TRUE(Of("unknown-step", s.name).empty());
        const auto exits = Of("exit", s.name);
        ASSERT_EQ(exits.size(), 1u);
        EXPECT_EQ(exits[0][1], "0");
        const auto hosts = Of("host", s.name);
        ASSERT_EQ(hosts.size(), static_cast<std::size_t>(s.openings));
        for (const Line& host : hosts) EXPECT_EQ(host[2], "0");  // terminated while suspended, never resumed
        EXPECT_FALSE(fs::exists(Work() / s.name / "dump.bin"));
    }
}

TEST_F(EditorEndToEnd, TheWindowIsAModalDialogCentredOverTheLauncher) {
    const auto editor = Of("editor", "pages");
    ASSERT_EQ(editor.size(), 1u);
    ASSERT_EQ(editor[0].size(), 11u);
    EXPECT_EQ(editor[0][1], "GTA-VC.EXE Editor");
    EXPECT_EQ(editor[0][2], "632");
    EXPECT_EQ(editor[0][3], "451");
    EXPECT_EQ(editor[0][4], "owner-disabled");
    const unsigned long style = std::stoul(editor[0][5]), ex_style = std::stoul(editor[0][6]);
    EXPECT_EQ(style & 0x00040000ul, 0ul);     // not resizable
    EXPECT_NE(style & 0x00020000ul, 0ul);     // minimize button
    EXPECT_NE(style & 0x00080000ul, 0ul);     // system menu
    EXPECT_NE(ex_style & 0x00040000ul, 0ul);  // its own taskbar button
    EXPECT_NEAR(std::stoi(editor[0][7]), std::stoi(editor[0][9]), 1);
    EXPECT_NEAR(std::stoi(editor[0][8]), std::stoi(editor[0][10]), 1);
}

struct Frame {
    int left, top, right, bottom;
};
Frame FrameOf(const std::string& field) {
    Frame frame{};
    EXPECT_EQ(std::sscanf(field.c_str(), "%d,%d,%d,%d", &frame.left, &frame.top, &frame.right, &frame.bottom), 4)
        << field;
    return frame;
}

// Centred over a launcher in the corner, the editor would reach past the
// screen's right and bottom edges, its Apply and Cancel out of reach: it is
// moved back into the work area, flush with the edges it would cross.
TEST_F(EditorEndToEnd, OverALauncherInTheCornerTheEditorStaysInsideTheWorkArea) {
    ASSERT_EQ(Of("moved", "corner").size(), 1u);
    const auto placed = Of("placed", "corner");
    ASSERT_EQ(placed.size(), 1u);
    ASSERT_EQ(placed[0].size(), 4u);
    const Frame editor = FrameOf(placed[0][1]), launcher = FrameOf(placed[0][2]), work = FrameOf(placed[0][3]);
    EXPECT_EQ(launcher.right, work.right);
    EXPECT_EQ(launcher.bottom, work.bottom);
    EXPECT_GT(editor.right - editor.left, launcher.right - launcher.left);  // centring alone would cross the edge
    EXPECT_EQ(editor.right, work.right);
    EXPECT_EQ(editor.bottom, work.bottom);
    EXPECT_GE(editor.left, work.left);
    EXPECT_GE(editor.top, work.top);
}

TEST_F(EditorEndToEnd, PagesShowTheHostValuesAndTheLists) {
    EXPECT_EQ(Find("pages", "pages", "tabGameParameters"), (Line{"tabGameParameters", "tabSystem"}));
    EXPECT_EQ(Find("focus", "pages", "edtLimStreamingN"), Line{"edtLimStreamingN"});
    EXPECT_EQ(Find("text", "pages", "edtLimStreamingO"), (Line{"edtLimStreamingO", "40", "disabled", "visible"}));
    EXPECT_EQ(Find("text", "pages", "edtLimStreamingN"), (Line{"edtLimStreamingN", "45", "enabled", "visible"}));
    EXPECT_EQ(Find("text", "pages", "edtUserPathN"),
              (Line{"edtUserPathN", "\\Quayside User Files", "enabled", "visible"}));
    EXPECT_EQ(Find("pages", "pages", "tabGameParameters").size(), 2u);
    const std::vector<Line> columns = Of("column", "pages");
    const std::vector<Line> expected_columns{
        {"column", "lstWavePath", "0", "Idx", "45"},           {"column", "lstWavePath", "1", "Mod", "45"},
        {"column", "lstWavePath", "2", "Relative Path", "165"}, {"column", "lstWavePath", "3", "Short Name", "118"},
        {"column", "lstObjects", "0", "Max Len", "65"},        {"column", "lstObjects", "1", "Mod", "45"},
        {"column", "lstObjects", "2", "Original value", "120"}, {"column", "lstObjects", "3", "New value", "143"},
        {"column", "lstCarHandling", "0", "Idx", "65"},         {"column", "lstCarHandling", "1", "Mod", "45"},
        {"column", "lstCarHandling", "2", "Original value", "120"},
        {"column", "lstCarHandling", "3", "New value", "143"},
    };
    EXPECT_EQ(columns, expected_columns);
    std::vector<Line> rows = Of("row", "pages");
    for (Line& row : rows) row.resize(7);  // an empty last cell ends the logged line
    const std::vector<Line> expected_rows{
        {"row", "lstWavePath", "0", "0", "N", "AUDIO\\MISC00.WAV", ""},
        {"row", "lstWavePath", "1", "1", "N", "AUDIO\\MISC01.WAV", ""},
        {"row", "lstWavePath", "2", "2", "N", "AUDIO\\MISC02.WAV", "A0"},
        {"row", "lstWavePath", "5", "5", "Y", "AUDIO\\GTA3\\X.WAV", "DOOR0"},
        {"row", "lstWavePath", "107", "107", "N", "AUDIO\\SFX0107.WAV", "TEX_5"},
        // "Short Name" clicked twice: descending, letter case aside
        {"row", "lstWavePath", "0", "243", "N", "AUDIO\\SFX0243.WAV", "YL9"},
        {"row", "lstWavePath", "1", "228", "N", "AUDIO\\SFX0228.WAV", "YL8"},
        // then "Idx": ascending wave index
        {"row", "lstWavePath", "0", "0", "N", "AUDIO\\MISC00.WAV", ""},
        {"row", "lstObjects", "0", "29", "N", "barrel1", "barrel1"},
        {"row", "lstObjects", "1", "29", "N", "cone1", "cone1"},
        {"row", "lstCarHandling", "19", "19", "N", "CRUISER", "CRUISER"},
    };
    EXPECT_EQ(rows, expected_rows);
    EXPECT_EQ(Find("rows", "pages", "lstWavePath"), (Line{"lstWavePath", "1224"}));
    EXPECT_EQ(Find("rows", "pages", "lstObjects"), (Line{"lstObjects", "133"}));
    EXPECT_EQ(Find("rows", "pages", "lstCarHandling"), (Line{"lstCarHandling", "106"}));
}

// Wave 5 selected, then sorted by "Short Name" descending, then by "Idx".
TEST_F(EditorEndToEnd, TheSelectionFollowsItsRowThroughSorting) {
    const std::vector<Line> selected = Of("selected", "pages");
    ASSERT_EQ(selected.size(), 2u);
    ASSERT_EQ(selected[0].size(), 4u);
    EXPECT_EQ(selected[0][3], "5");  // the selected row is still wave 5's
    EXPECT_NE(selected[0][2], "5");  // which the sort has moved
    EXPECT_EQ(selected[1], (Line{"selected", "lstWavePath", "5", "5"}));
}

TEST_F(EditorEndToEnd, ApplyWritesWhatWasTypedAndPicked) {
    const std::string text = Settings("pages");
    EXPECT_TRUE(Has(text, "Buildings=12000\r\n")) << text;
    // Typed digit by digit: 300 is refused, and the box's key stays as it was
    // before the typing (absent), not 30.
    EXPECT_FALSE(Has(text, "Vehicules=")) << text;
    EXPECT_TRUE(Has(text, "[WavePath]\r\n5=AUDIO\\GTA3\\X.WAV\r\n")) << text;
    EXPECT_TRUE(Has(text, "moneyR=10\r\n")) << text;
    EXPECT_TRUE(Has(text, "wstarR=1\r\nwstarG=2\r\nwstarB=3\r\n")) << text;
    EXPECT_TRUE(Has(text, "shieldR=7\r\n")) << text;  // the shield keeps its own colour
    EXPECT_TRUE(Has(text, "[CarHandling]\r\nCRUISER=POLICE\r\n")) << text;
    EXPECT_TRUE(Has(text, "Peds=150\r\n")) << text;
    EXPECT_EQ(Find("text", "pages", "edtHUD15"), (Line{"edtHUD15", "1", "enabled", "visible"}));
    EXPECT_EQ(Find("text", "pages", "edtHUD17"), (Line{"edtHUD17", "3", "enabled", "visible"}));
    ASSERT_EQ(Of("colour-dialog", "pages").size(), 1u);
    const Line status = Find("text", "pages", "lblStatus");
    ASSERT_EQ(status.size(), 4u);
    EXPECT_EQ(status[1], "Vehicles takes a whole number from 0 to 255.");
}

// Apply over the shipped file after one change: every comment and blank line
// in its place, the changed value and the check boxes that opening stores
// added after the last key of their sections (before, Apply wrote the file
// back without its comments).
TEST_F(EditorEndToEnd, ApplyKeepsEveryOtherLineOfTheShippedFile) {
    std::string expected = ReadText(e2e::source_dir() / "launcher/quayside.ini");
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"Peds=140\r\n", "Peds=150\r\n"},
             {"LangRus=0\r\n", "LangRus=0\r\nChangeTaskBar=1\r\n"},
             {"VisibleWaterOpacity=0\r\n", "VisibleWaterOpacity=0\r\nAddDoors=1\r\n"},
             {"UseDebugSCM=0\r\n", "UseDebugSCM=0\r\nWindowsDebug=1\r\nBetterDebug=1\r\nSaveLog=1\r\n"}}) {
        const std::size_t at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    }
    EXPECT_EQ(Settings("apply_shipped"), expected);
    EXPECT_FALSE(fs::exists(Work() / "apply_shipped" / "quayside.quayside-new"));
}

TEST_F(EditorEndToEnd, CancelAndEscapeLeaveTheFileAsItWas) {
    for (const char* name :
         {"cancel", "escape", "verify", "minimize", "gta3", "apply_fails", "unread_kept", "closebox"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Settings(name), kSettings);
        EXPECT_EQ(Of("key", name).size(), std::string(name) == "escape" ? 1u : 0u);
    }
}

TEST_F(EditorEndToEnd, TheKeyboardMovesThroughControlsAndPages) {
    const std::vector<Line> focus = Of("focus", "keys");
    ASSERT_EQ(focus.size(), 4u);
    EXPECT_EQ(focus[0][1], "edtLimStreamingN");
    EXPECT_EQ(focus[1][1], "btnLimStreamingRestore");  // Tab
    EXPECT_EQ(focus[2][1], "edtLimStreamingN");        // Shift+Tab
    EXPECT_EQ(focus[3][1], "pgcGameParameters");       // Ctrl+Tab: the page's own page control
    const std::vector<Line> pages = Of("pages", "keys");
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0], (Line{"pages", "tabGameParameters", "tabMap"}));
    EXPECT_EQ(pages[1], (Line{"pages", "tabDebug"}));  // Weapons, then Debug
    EXPECT_EQ(pages[2], (Line{"pages", "tabGameParameters", "tabWeapons"}));
    // Alt+V on the Audio page: "&Verify Paths".
    const std::vector<Line> boxes = Of("box", "keys");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0][2], "File .\\AUDIO\\MISC00.WAV is not found!");
    // Enter (from a page control, not a button): Apply.
    const std::string text = Settings("keys");
    EXPECT_TRUE(Has(text, "Peds=170\r\n")) << text;
    EXPECT_TRUE(Has(text, "ChangeAppearance=1\r\n")) << text;
}

TEST_F(EditorEndToEnd, AFailedApplyShowsTheFileErrorAndKeepsTheEditorOpen) {
    // The file is held open by another program: it cannot be read at start-up
    // (first box), and a document that was not read is never written over it.
    const std::vector<Line> boxes = Of("box", "apply_fails");
    ASSERT_EQ(boxes.size(), 2u);
    const std::string file = "\"" + WineSession::windows_path(Work() / "apply_fails/quayside.ini") + "\". ";
    EXPECT_EQ(boxes[0][1], "Quayside Launcher");
    EXPECT_EQ(boxes[0][2].substr(0, 17 + file.size()), "Cannot open file " + file);
    EXPECT_EQ(boxes[1][1], "Quayside Launcher");
    EXPECT_EQ(boxes[1][2].substr(0, 19 + file.size()), "Cannot create file " + file);
    // Still open after the box, with the edit.
    EXPECT_EQ(Find("text", "apply_fails", "edtLimPedsN"), (Line{"edtLimPedsN", "160", "enabled", "visible"}));
}

// The file is free again by the time Apply is pressed: it is still not
// written, as the document holds nothing of it.
TEST_F(EditorEndToEnd, AFileThatCouldNotBeReadIsNeverWrittenOver) {
    ASSERT_EQ(Of("unlocked", "unread_kept").size(), 1u);
    const std::vector<Line> boxes = Of("box", "unread_kept");
    ASSERT_EQ(boxes.size(), 2u);
    const std::string file = "\"" + WineSession::windows_path(Work() / "unread_kept/quayside.ini") + "\". ";
    EXPECT_EQ(boxes[0][2].substr(0, 17 + file.size()), "Cannot open file " + file);
    EXPECT_EQ(boxes[1][1], "Quayside Launcher");
    EXPECT_EQ(boxes[1][2], "Cannot create file " + file +
                               "It could not be read when the launcher started, so it is not written over.");
    EXPECT_EQ(Settings("unread_kept"), kSettings);
}

TEST_F(EditorEndToEnd, VerifyPathsNamesTheFirstMissingFileAndSelectsItsRow) {
    const std::vector<Line> boxes = Of("box", "verify");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0][1], "Error");
    EXPECT_EQ(boxes[0][2], "File .\\AUDIO\\MISC05.WAV is not found!");
    EXPECT_EQ(Find("selected", "verify", "lstWavePath"), (Line{"lstWavePath", "5", "5"}));
}

TEST_F(EditorEndToEnd, MinimizedTheEditorKeepsATaskbarButtonAndHidesTheLauncher) {
    const std::vector<Line> states = Of("launcher", "minimize");
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0], (Line{"launcher", "visible", "editor-shown"}));
    EXPECT_EQ(states[1], (Line{"launcher", "hidden", "editor-minimized"}));
    EXPECT_EQ(states[2], (Line{"launcher", "visible", "editor-shown"}));
}

TEST_F(EditorEndToEnd, AnotherHostLoadsNothingAndSaysSo) {
    const Line status = Find("text", "gta3", "lblStatus");
    ASSERT_EQ(status.size(), 4u);
    EXPECT_TRUE(Has(status[1], "unavailable")) << status[1];
    EXPECT_EQ(Find("text", "gta3", "edtLimPedsN"), (Line{"edtLimPedsN", "", "disabled", "visible"}));
    EXPECT_EQ(Find("rows", "gta3", "lstWavePath"), (Line{"lstWavePath", "0"}));
}

// Typed key by key, each entry passes through values the box takes (3, 99,
// 1000, 25) before it is refused: none of them is stored, and leaving the box
// shows the value from before the typing again.
TEST_F(EditorEndToEnd, ARefusedEntryLeavesTheValueFromBeforeTheTyping) {
    const std::pair<const char*, const char*> shown[] = {
        {"edtWeapCop1", "17"}, {"edtLimStreamingN", "45"}, {"edtParamHeliHeightN", "500"}, {"edtHUD3", "186"}};
    for (const auto& [box, value] : shown)
        EXPECT_EQ(Find("text", "entries", box), (Line{box, value, "enabled", "visible"}));
    const std::string text = Settings("entries");
    for (const char* key : {"Cop1=", "Streaming=", "HeliHeight=", "healthR="}) EXPECT_FALSE(Has(text, key)) << key;
}

TEST_F(EditorEndToEnd, TheRefusalNoticeGoesWhenThePageChangesOrTheValueIsCorrected) {
    const std::vector<Line> status = Texts("entries", "lblStatus");
    ASSERT_EQ(status.size(), 6u);
    EXPECT_EQ(status[0][2], "Cop Primary Weapon takes a whole number from 0 to 36.");
    EXPECT_EQ(status[1][2], "");  // the System page
    EXPECT_EQ(status[2][2], "Health Text Color R takes a whole number from 0 to 255.");
    EXPECT_EQ(status[3][2], "");  // 186 typed instead
    EXPECT_EQ(status[4][2], "Health Text Color R takes a whole number from 0 to 255.");
    EXPECT_EQ(status[5][2], "");  // the Audio page
}

// The "New path" box shows the path of row 16, and a path of the 24
// characters it takes, whole: with the caret after the last character the
// box does not scroll.
TEST_F(EditorEndToEnd, TheNewPathBoxShowsAPathOfItsFullLengthWhole) {
    const Line row16 = Find("fit", "pages", "edtWavePath");
    ASSERT_EQ(row16.size(), 4u);
    EXPECT_EQ(row16[1], "AUDIO\\MISC16.WAV");
    EXPECT_EQ(row16[3], row16[2]) << "the first character moves from x " << row16[2] << " to " << row16[3];
    const Line longest = Find("fit", "entries", "edtWavePath");
    ASSERT_EQ(longest.size(), 4u);
    EXPECT_EQ(longest[1], kLongestPath);
    EXPECT_EQ(longest[3], longest[2]) << "the first character moves from x " << longest[2] << " to " << longest[3];
    EXPECT_TRUE(Has(Settings("entries"), std::string("[WavePath]\r\n3=") + kLongestPath + "\r\n"));
}

// The edits stay in the document: the editor opened again shows them, and the
// file was neither written nor is it later.
TEST_F(EditorEndToEnd, TheCloseBoxKeepsTheEditsInTheDocument) {
    EXPECT_EQ(Of("editor", "closebox").size(), 2u);
    EXPECT_EQ(Find("text", "closebox", "edtLimPedsN"), (Line{"edtLimPedsN", "160", "enabled", "visible"}));
    EXPECT_EQ(Settings("closebox"), kSettings);
}

// Thread=MAIN: the lower-case box shows "main", and that is what is stored.
TEST_F(EditorEndToEnd, TheThreadNameStoredIsTheOneShown) {
    EXPECT_EQ(Find("text", "thread", "edtDebugThread"), (Line{"edtDebugThread", "main", "enabled", "visible"}));
    const std::string text = Settings("thread");
    EXPECT_TRUE(Has(text, "[Debug]\r\nThread=main\r\n")) << text;
}

TEST_F(EditorEndToEnd, EveryPageHasItsScreenshot) {
    for (const char* page : kPages) {
        SCOPED_TRACE(page);
        EXPECT_EQ(Find("shot", "pages", WineSession::windows_path(Work() / "pages" / (std::string(page) + ".bmp"))).at(1),
                  "saved");
        EXPECT_TRUE(fs::exists(e2e::native_build_dir() / "e2e/artifacts" / ("editor_" + std::string(page) + ".png")));
    }
}

}  // namespace
