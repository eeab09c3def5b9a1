// The shipped quayside.exe's settings editor over a game whose values it
// reads, under i386 wine: the game folder holds the i686 stand-in game of US
// 1.0 (its image at 0x401000), which Advanced starts suspended and reads.
// One run of the i686 UI driver: every page shown and screenshotted with the
// game's values, the lists' rows read from the launcher's list views (the
// driver's buffers live in the launcher's process), an edit, Apply; the game
// that the editor started is ended, never having run.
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

// Every leaf page, by the name the editor gives it, with its screenshot's name.
// With the game's values the Appearance page has its HUD and Water pages.
const std::pair<const char*, const char*> kPages[] = {
    {"tabSystem", "system"}, {"tabMap", "map"},       {"tabWeapons", "weapons"},
    {"tabDebug", "debug"},   {"tabAudio", "audio"},   {"tabObjects", "objects"},
    {"tabHUD", "hud"},       {"tabWater", "water"},   {"tabCarHandling", "carhandling"},
};

// What each page's step reads once it shows: a value of the game's where the page has one.
const std::map<std::string, std::string> kReadOnPage = {
    {"tabSystem", "text\tedtLimStreamingO\ntext\tedtLimStreamingN\ntext\tedtUserPathN\n"},
    {"tabMap", "text\tedtLimPedsO\n"},
    {"tabWeapons", "text\tedtWeapCop1\n"},
    {"tabDebug", "checked\tchkWindowsDebug\n"},
    {"tabAudio", "columns\tlstWavePath\nrows\tlstWavePath\t0\t3\nrows\tlstWavePath\t107\t1\n"},
    {"tabObjects", "rows\tlstObjects\t0\t2\n"},
    {"tabHUD", "text\tedtHUD0\n"},
    {"tabWater", "text\tedtVisWaterOpacity\n"},
    {"tabCarHandling", "rows\tlstCarHandling\t19\t1\n"},
};

fs::path Work() { return e2e::native_build_dir() / "wine32" / "work" / "editor_values"; }

fs::path ShotFile(const std::string& shot) { return Work() / "game" / (shot + ".bmp"); }

std::string Steps() {
    std::string steps = "pages\nfocus\ntext\tlblStatus\n";
    for (const auto& [page, shot] : kPages)
        // A moment for the page control to paint its new tab: the editor runs under emulation. The
        // HUD page is made when Appearance first shows.
        steps += std::string(page == std::string("tabHUD") ? "show\ttabAppearance\n" : "") + "show\t" + std::string(page) + "\nwait\t2000\nshot\t" +
                 WineSession::windows_path(ShotFile(shot)) + "\n" + kReadOnPage.at(page);
    // A tab found by its caption (read from the launcher's tab control), an edit, Apply.
    steps += "page\tGame Parameters\npage\tMap\ntype\tedtLimPedsN\t160\ntext\tedtLimPedsN\nclick\tbtnApply\n";
    return steps;
}

class Wine32EditorValues : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        wine32::FreshWorkDir("editor_values");
        const fs::path dir = Work() / "game";
        fs::create_directories(dir);
        for (const char* shipped :
             {"quayside.exe", "quayside.ini", "soundgate.dll", "opbridge.asi", "streetflow.asi", "streetflow.cfg"})
            fs::copy_file(wine32::ShippedDir() / shipped, dir / shipped);
        fs::copy_file(kRelease / "standin/host/game32/variants/r1/gta-vc.exe", dir / "gta-vc.exe");
        fs::copy_file(kRelease / "standin/vcversion/vcversion.dll", dir / "vcversion.dll");
        e2e::DriverScenario run;
        run.name = "game";
        run.dir = dir;
        run.args = "-showconfig";
        run.window_action = "advanced";
        run.dump = false;
        run.personal = Work() / "personal";
        run.timeout_ms = 600000;
        run.pace_ms = 1500;
        run.editor_steps = Steps();
        fs::create_directories(run.personal);
        e2e::WineSession wine = wine32::Session();
        e2e::WineResult result;
        *logs_ = e2e::RunDriver(wine, {run}, Work() / "driver", &result, {wine32::UiDriver(), std::chrono::minutes(15)});
        *driver_output_ = result.output + " exit " + std::to_string(result.exit_code);
        std::printf("the driver's run: %.1f s\n", result.seconds);
        for (const auto& [page, shot] : kPages)
            e2e::SaveArtifact(ShotFile(shot), "wine32_editor_values_" + std::string(shot) + ".png");
    }

    static std::vector<Line> Of(const std::string& kind) { return e2e::LinesOf(*logs_, "game", kind); }
    static Line Find(const std::string& kind, const std::string& key) {
        return e2e::FindLine(*logs_, "game", kind, key);
    }

    static e2e::DriverLog* logs_;
    static std::string* driver_output_;
};

e2e::DriverLog* Wine32EditorValues::logs_ = new e2e::DriverLog();
std::string* Wine32EditorValues::driver_output_ = new std::string();

// The driver came back from every step: the editor closed by Apply, the
// launcher by Exit, and the game the editor started was ended while suspended.
TEST_F(Wine32EditorValues, EveryStepReturnedAndTheGameWasEnded) {
    ASSERT_EQ(Of("end").size(), 1u) << "the driver's log ends before the scenario does: " << *driver_output_;
    EXPECT_TRUE(Of("timeout").empty());
    EXPECT_TRUE(Of("missing").empty());
    EXPECT_TRUE(Of("unknown-step").empty());
    const auto exits = Of("exit");
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].at(1), "0");
    const auto hosts = Of("host");
    ASSERT_EQ(hosts.size(), 1u) << "the game the editor started";
    EXPECT_EQ(hosts[0].at(2), "0");  // terminated by the launcher, never resumed
    EXPECT_FALSE(fs::exists(Work() / "game" / "standin-game-report.bin")) << "the game ran";
}

TEST_F(Wine32EditorValues, EveryPageShowsTheGamesValues) {
    const Line status = Find("text", "lblStatus");
    ASSERT_EQ(status.size(), 4u) << *driver_output_;
    EXPECT_EQ(status[1].find("unavailable"), std::string::npos) << status[1];
    for (const auto& [page, shot] : kPages) {
        SCOPED_TRACE(page);
        EXPECT_EQ(Find("show", page), (Line{page, "ok"}));
        EXPECT_EQ(Find("shot", WineSession::windows_path(ShotFile(shot))).at(1), "saved");
        EXPECT_TRUE(fs::exists(e2e::native_build_dir() / "e2e/artifacts" /
                               ("wine32_editor_values_" + std::string(shot) + ".png")));
    }
    EXPECT_EQ(Find("text", "edtLimStreamingO"), (Line{"edtLimStreamingO", "40", "disabled", "visible"}));
    EXPECT_EQ(Find("text", "edtLimStreamingN"), (Line{"edtLimStreamingN", "45", "enabled", "visible"}));
    EXPECT_EQ(Find("text", "edtUserPathN"), (Line{"edtUserPathN", "\\Quayside User Files", "enabled", "visible"}));
    EXPECT_EQ(Find("text", "edtWeapCop1"), (Line{"edtWeapCop1", "17", "enabled", "visible"}));
    const Line peds = Find("text", "edtLimPedsO");
    ASSERT_EQ(peds.size(), 4u);
    EXPECT_NE(peds[1], "") << "the game's own Peds limit";
    EXPECT_EQ(Find("checked", "chkWindowsDebug").size(), 2u);
    EXPECT_EQ(Find("text", "edtHUD0").at(2), "enabled");
    EXPECT_EQ(Find("text", "edtVisWaterOpacity").at(2), "enabled");
}

TEST_F(Wine32EditorValues, TheListsHoldTheGamesRows) {
    const std::vector<Line> columns = Of("column");
    const std::vector<Line> expected_columns{
        {"column", "lstWavePath", "0", "Idx", "45"},
        {"column", "lstWavePath", "1", "Mod", "45"},
        {"column", "lstWavePath", "2", "Relative Path", "165"},
        {"column", "lstWavePath", "3", "Short Name", "118"},
    };
    EXPECT_EQ(columns, expected_columns) << *driver_output_;
    std::vector<Line> rows = Of("row");
    for (Line& row : rows) row.resize(7);  // an empty last cell ends the logged line
    const std::vector<Line> expected_rows{
        {"row", "lstWavePath", "0", "0", "N", "AUDIO\\MISC00.WAV", ""},
        {"row", "lstWavePath", "1", "1", "N", "AUDIO\\MISC01.WAV", ""},
        {"row", "lstWavePath", "2", "2", "N", "AUDIO\\MISC02.WAV", "A0"},
        {"row", "lstWavePath", "107", "107", "N", "AUDIO\\SFX0107.WAV", "TEX_5"},
        {"row", "lstObjects", "0", "29", "N", "barrel1", "barrel1"},
        {"row", "lstObjects", "1", "29", "N", "cone1", "cone1"},
        {"row", "lstCarHandling", "19", "19", "N", "CRUISER", "CRUISER"},
    };
    EXPECT_EQ(rows, expected_rows);
    EXPECT_EQ(Find("rows", "lstWavePath"), (Line{"lstWavePath", "1224"}));
    EXPECT_EQ(Find("rows", "lstObjects"), (Line{"lstObjects", "133"}));
    EXPECT_EQ(Find("rows", "lstCarHandling"), (Line{"lstCarHandling", "106"}));
}

TEST_F(Wine32EditorValues, ApplyWritesTheSettingsFile) {
    EXPECT_EQ(Find("page", "Map"), (Line{"Map", "ok"}));
    EXPECT_EQ(Find("text", "edtLimPedsN"), (Line{"edtLimPedsN", "160", "enabled", "visible"}));
    const std::string text = ReadText(Work() / "game" / "quayside.ini");
    EXPECT_NE(text, ReadText(wine32::ShippedDir() / "quayside.ini"));
    EXPECT_NE(text.find("Peds=160\r\n"), std::string::npos) << text;
}

}  // namespace

int main(int argc, char** argv) { return wine32::RunTests(argc, argv, wine32::Needs::MemoryOfAnotherProcess); }
