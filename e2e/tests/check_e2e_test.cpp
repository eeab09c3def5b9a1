// quayside.exe -check under wine64: a complete game folder and a broken one
// (no version library, the game's own sound library in place, a mistyped
// key), with the stand-in game. The box and the report name each problem,
// the game started for the check is ended, and nothing in the game folder
// changes but the report.
#include <gtest/gtest.h>

#include <map>

#include "e2e/launcher_run.hpp"
#include "e2e/runner.hpp"
#include "launcher/tests/pe_fixture.hpp"

namespace {

namespace fs = e2e::fs;
using e2e::ReadText;

// Holds one folder per scenario, named after it. The suite setup empties it, so no report of an
// earlier run can satisfy a test.
const fs::path& Work() {
    static const fs::path work = e2e::native_build_dir() / "e2e" / "work" / "check";
    return work;
}

const fs::path kRelease = QUAYSIDE_E2E_RELEASE_DIR;

// One game folder to build, the launcher arguments to check it with and the findings to look for.
// The name also serves as folder name and as key into the driver's log, so it must be unique. Some
// scenarios are filled in by position and others by field name, which has to follow the declared
// order: moving a field breaks both.
struct CheckScenario {
    std::string name = "";
    std::string args = "";
    std::map<std::string, std::string> files = {};  // game-folder name -> release-build file ("" leaves it out)
    bool version_library = true;
    std::string settings = "";
    std::map<std::string, std::string> texts = {};  // game-folder name -> contents written
    std::vector<std::string> folders = {};          // folders made where files are expected
    std::string game_subfolder = "";                // the game and its files in a folder below the launcher's
    // Pieces the box must hold, and pieces it must not (wrong findings or advice).
    std::vector<std::string> expected = {};
    std::vector<std::string> absent = {};
};

std::vector<CheckScenario> Scenarios() {
    const std::string shipped = ReadText(e2e::source_dir() / "launcher/quayside.ini");
    const std::map<std::string, std::string> complete{
        {"mss32.dll", "soundgate/mss32.dll"},
        {"mss32hooked.dll", "standin/mss32hooked/mss32hooked.dll"},
        {"opbridge.asi", "opbridge/opbridge.asi"},
        {"streetflow.asi", "streetflow/streetflow.asi"},
    };
    std::map<std::string, std::string> broken = complete;
    broken["mss32.dll"] = "standin/mss32hooked/mss32hooked.dll";  // the game's own, not renamed
    broken["mss32hooked.dll"] = "";
    std::map<std::string, std::string> cut = complete;
    cut["mss32hooked.dll"] = "";
    std::map<std::string, std::string> without_bridge = complete;
    without_bridge["mss32.dll"] = "";
    // The game's program in a folder whose name the system's code page cannot spell as UTF-8 spells it.
    const std::string utf8_folder = "Vice City \xC3\x9C";
    std::map<std::string, std::string> second_copy = complete;
    second_copy["scripts/opbridge.asi"] = "opbridge/opbridge.asi";
    return {
        {"complete", "-check", complete, true, shipped},
        {"broken", "-CHECK -debug", broken, false, shipped + "\r\n[Misc]\r\nVehicles=100\r\n"},
        {.name = "no_program",
         .args = "-check",
         .files = complete,
         .settings = "[Exe]\r\nPath=.\\Games\\gta-vc.exe\r\n",
         .expected = {"Stops the launch: The game's program is not there", "belong in the game's folder"},
         .absent = {"vcversion.dll is missing", "mss32.dll is missing", "Rename", "rename", "Problem: "}},
        {.name = "damaged_version_library",
         .args = "-check",
         .files = complete,
         .version_library = false,
         .settings = shipped,
         .texts = {{"vcversion.dll", ""}},
         .expected = {"Stops the launch: The game's release is unknown because vcversion.dll is damaged",
                      "Problem: vcversion.dll is damaged"},
         .absent = {"not a supported release"}},
        {.name = "folders_for_files",
         .args = "-check",
         .files = without_bridge,
         .settings = shipped,
         .folders = {"mss32.dll", "streetflow.cfg"},
         .expected = {"Problem: mss32.dll is a folder", "Problem: streetflow.cfg is a folder"},
         .absent = {"mss32.dll is missing", "streetflow.cfg is missing"}},
        {.name = "text_sound_library",
         .args = "-check",
         .files = broken,
         .settings = shipped,
         .texts = {{"mss32.dll", "not a library\r\n"}},
         .expected = {"Problem: mss32.dll is damaged"},
         .absent = {"is not a Windows program or library file"}},
        {.name = "cut_real_library",
         .args = "-check",
         .files = cut,
         .settings = shipped,
         .texts = {{"mss32hooked.dll", "cut:standin/mss32hooked/mss32hooked.dll"},
                   {"streetflow.cfg", "1.5\r\n15 24 zero\r\n"}},
         .expected = {"Problem: mss32hooked.dll is damaged",
                      "it does not give every value of a kind-2 line (9 values: 3 whole numbers, then 4 numbers, "
                      "then 2 whole numbers)"},
         .absent = {"lacks 88 of the 88", "%i", "%f"}},
        {.name = "second_copy_of_a_plug_in",
         .args = "-check",
         .files = second_copy,
         .settings = shipped,
         .expected = {"Problem: scripts\\opbridge.asi is a second copy of Quayside's opbridge.asi",
                      "OK: mss32.dll starts opbridge.asi and streetflow.asi itself: no plug-in loader is needed."}},
        // Sound providers in mss\ that import from mss32.dll what Quayside's mss32.dll lacks (by name,
        // by ordinal), and one that it serves.
        {.name = "providers_importing_what_the_bridge_lacks",
         .args = "-check",
         .files = complete,
         .settings = shipped,
         .texts = {{"mss/reverb3.flt",
                    quayside::test::PeWithImportsText({{"mss32.dll", {"_AIL_set_sample_reverb@12"}}})},
                   {"mss/old.asi", quayside::test::PeWithImportsText({{"MSS32.DLL", {"#5"}}})},
                   {"mss/mssds3d.m3d",
                    quayside::test::PeWithImportsText({{"Mss32.dll", {"_AIL_set_3D_position@16"}}})}},
         .expected = {"Problem: mss\\reverb3.flt imports _AIL_set_sample_reverb@12 from mss32.dll, which "
                      "Quayside's mss32.dll does not export: the game will start, but the sound library cannot "
                      "load mss\\reverb3.flt, so that provider is lost.",
                      "Problem: mss\\old.asi imports ordinal 5 from mss32.dll"},
         .absent = {"mssds3d.m3d"}},
        {.name = "settings_in_utf8",
         .args = "-check",
         .files = complete,
         .settings = "[Exe]\r\nPath=.\\" + utf8_folder + "\\gta-vc.exe\r\n",
         .game_subfolder = utf8_folder,
         .expected = {"quayside.ini is saved as UTF-8", "the launcher reads it in the system's code page"}},
    };
}

class CheckEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fs::remove_all(Work());
        std::vector<e2e::DriverScenario> runs;
        for (const CheckScenario& s : Scenarios()) {
            const fs::path dir = Work() / s.name;
            e2e::PrepareGameFolder({dir, standin::Variant::US11, true, s.settings, s.version_library});
            const fs::path game = dir / s.game_subfolder;
            if (!s.game_subfolder.empty()) {
                fs::create_directories(game);
                fs::rename(dir / "gta-vc.exe", game / "gta-vc.exe");
                if (s.version_library) fs::rename(dir / "vcversion.dll", game / "vcversion.dll");
            }
            for (const auto& [name, source] : s.files) {
                if (source.empty()) continue;
                fs::create_directories((game / name).parent_path());
                fs::copy_file(kRelease / source, game / name);
            }
            for (const std::string& folder : s.folders) fs::create_directories(game / folder / "inside");
            if (!fs::exists(game / "streetflow.cfg"))
                fs::copy_file(e2e::source_dir() / "streetflow/streetflow.cfg", game / "streetflow.cfg");
            for (const auto& [name, text] : s.texts) {
                fs::create_directories((game / name).parent_path());
                const std::string cut = "cut:";  // the first kilobyte only, as a broken download leaves it
                e2e::write_file(game / name, text.rfind(cut, 0) == 0
                                                 ? ReadText(kRelease / text.substr(cut.size())).substr(0, 1024)
                                                 : text);
            }
            (*before_)[s.name] = e2e::FolderFiles(dir);
            e2e::DriverScenario run;
            run.name = s.name;
            run.dir = dir;
            run.args = s.args;
            run.personal = Work() / ("personal_" + s.name);
            fs::create_directories(run.personal);
            runs.push_back(run);
        }
        e2e::WineSession wine(e2e::default_prefix());
        e2e::WineResult result;
        *logs_ = e2e::RunDriver(wine, runs, Work() / "driver", &result);
        *driver_output_ = result.output + " exit " + std::to_string(result.exit_code);
        *unfinished_ = e2e::UnfinishedScenarios(*logs_, runs, result);
    }

    // A driver run that broke off is told as such, not as the boxes it never saw.
    void SetUp() override { ASSERT_EQ(*unfinished_, ""); }

    static std::vector<e2e::LogLine> Of(const std::string& kind, const std::string& scenario) {
        return e2e::LinesOf(*logs_, scenario, kind);
    }
    // Also checks that the scenario showed exactly one box, with the right title. A failure is
    // recorded without stopping the test, and the empty text returned then makes the caller's
    // searches fail too.
    static std::string BoxText(const std::string& scenario) {
        const auto boxes = Of("box", scenario);
        EXPECT_EQ(boxes.size(), 1u) << scenario;
        if (boxes.empty()) return {};
        EXPECT_EQ(boxes[0].at(1), "Quayside setup check");
        // A box without text may be logged with no third field.
        return boxes[0].size() > 2 ? boxes[0][2] : "";
    }
    // Compares with the listing taken after the last setup step and before the driver ran. The
    // report must exist and is taken out of the new listing; after that, any file added or removed
    // makes the two differ.
    static void ExpectOnlyTheReportWasAdded(const std::string& scenario) {
        std::map<std::string, std::string> after = e2e::FolderFiles(Work() / scenario);
        ASSERT_EQ(after.count("quayside-check.txt"), 1u) << scenario;
        after.erase("quayside-check.txt");
        EXPECT_EQ(after, (*before_)[scenario]) << scenario;
    }
    // The game was started for the check and ended again, never left running: the box comes after
    // the check, so a game left running would still be there for the driver to see ("alive"); one
    // that the driver saw was ended with code 0, never resumed (a resumed stand-in game writes its
    // dump into the folder and ends with 77).
    static void ExpectTheGameWasEnded(const std::string& scenario) {
        // No line at all passes as well, since the game may be gone before the driver looks.
        for (const auto& host : Of("host", scenario)) EXPECT_EQ(host.at(2), "0") << scenario;
        const auto exit = Of("exit", scenario);
        ASSERT_EQ(exit.size(), 1u);
        // The exit code is 0 for folders with problems too: findings are told by the box and the
        // report, not by the code.
        EXPECT_EQ(exit[0].at(1), "0");
        EXPECT_TRUE(Of("window", scenario).empty()) << "-check shows no launcher window";
    }

    static e2e::DriverLog* logs_;
    static std::map<std::string, std::map<std::string, std::string>>* before_;
    static std::string* driver_output_;
    static std::string* unfinished_;
};

e2e::DriverLog* CheckEndToEnd::logs_ = new e2e::DriverLog();
std::map<std::string, std::map<std::string, std::string>>* CheckEndToEnd::before_ =
    new std::map<std::string, std::map<std::string, std::string>>();
std::string* CheckEndToEnd::driver_output_ = new std::string();
std::string* CheckEndToEnd::unfinished_ = new std::string();

TEST_F(CheckEndToEnd, ACompleteFolderHasNoProblem) {
    const std::string box = BoxText("complete");
    EXPECT_EQ(box.rfind("No problem found.\r\n", 0), 0u) << box << *driver_output_;
    // The line naming the report file comes right after the summary.
    const std::size_t second = box.find("\r\n") + 2, end = box.find("\r\n", second);
    const std::string line = box.substr(second, end == std::string::npos ? std::string::npos : end - second);
    EXPECT_EQ(line.rfind("The whole report is in ", 0), 0u) << box;
    EXPECT_TRUE(line.ends_with("\\complete\\quayside-check.txt.")) << box;
    EXPECT_NE(box.find("OK: mss32.dll is Quayside's sound-library bridge."), std::string::npos) << box;
    EXPECT_NE(box.find("OK: mss32.dll starts opbridge.asi and streetflow.asi itself"), std::string::npos) << box;
    EXPECT_NE(box.find("is Vice City US 1.1."), std::string::npos) << box;
    const std::string report = ReadText(Work() / "complete/quayside-check.txt");
    EXPECT_EQ(report.rfind("No problem found.\r\n", 0), 0u) << report;
    ExpectTheGameWasEnded("complete");
    ExpectOnlyTheReportWasAdded("complete");
}

TEST_F(CheckEndToEnd, ABrokenFolderHasEachProblemNamed) {
    const std::string box = BoxText("broken");
    const std::string report = ReadText(Work() / "broken/quayside-check.txt");
    // Each piece is looked for in the box and in the report, as a finding could reach one and not
    // the other.
    for (const std::string& piece :
         {std::string("Problem: vcversion.dll is missing"),
          std::string("Stops the launch: "),
          std::string("\"Unable to determine the version of gta-vc.exe. Quayside will not be executed.\""),
          std::string("Problem: mss32.dll is still the game's own sound library"),
          std::string("Run quayside.exe -install in the game folder: it renames mss32.dll to mss32hooked.dll"),
          std::string("Problem: [Misc] Vehicles is no key of that section and is ignored (did you mean Vehicules?).")}) {
        EXPECT_NE(box.find(piece), std::string::npos) << piece << "\n" << box;
        EXPECT_NE(report.find(piece), std::string::npos) << piece << "\n" << report;
    }
    EXPECT_EQ(box.rfind("Stops the launch", 0), std::string::npos);  // the summary comes first
    // Compares the first place of each. Both pieces were found above; otherwise a missing
    // "Problem: " would count as the largest position and pass.
    EXPECT_LT(box.find("Stops the launch: "), box.find("Problem: "));  // worst first
    ExpectTheGameWasEnded("broken");
    ExpectOnlyTheReportWasAdded("broken");
}

// Broken game folders as players leave them: each finding names the cause,
// and no advice is given that does not fit.
TEST_F(CheckEndToEnd, BrokenFoldersAreNamedForWhatTheyAre) {
    for (const CheckScenario& s : Scenarios()) {
        // Leaves out "complete" and "broken", which the two tests above cover.
        if (s.expected.empty() && s.absent.empty()) continue;
        const std::string box = BoxText(s.name);
        const std::string report = ReadText(Work() / s.name / "quayside-check.txt");
        for (const std::string& piece : s.expected) {
            EXPECT_NE(box.find(piece), std::string::npos) << s.name << ": " << piece << "\n" << box;
            EXPECT_NE(report.find(piece), std::string::npos) << s.name << ": " << piece << "\n" << report;
        }
        // Guards against a second, misleading finding for the same cause: an empty vcversion.dll
        // must be called damaged, and the game must not be called an unsupported release as well.
        for (const std::string& piece : s.absent)
            EXPECT_EQ(report.find(piece), std::string::npos) << s.name << ": " << piece << "\n" << report;
        ExpectTheGameWasEnded(s.name);
        ExpectOnlyTheReportWasAdded(s.name);
    }
}

}  // namespace
