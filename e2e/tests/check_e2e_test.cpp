// quayside.exe -check under wine64: a complete game folder and a broken one
// (no version library, the game's own sound library in place, a mistyped
// key), with the stand-in game. The box and the report name each problem,
// the game started for the check is ended, and nothing in the game folder
// changes but the report.
#include <gtest/gtest.h>

#include <map>

#include "e2e/launcher_run.hpp"
#include "e2e/runner.hpp"

namespace {

namespace fs = e2e::fs;
using e2e::ReadText;

const fs::path& Work() {
    static const fs::path work = e2e::native_build_dir() / "e2e" / "work" / "check";
    return work;
}

const fs::path kRelease = QUAYSIDE_E2E_RELEASE_DIR;

struct CheckScenario {
    std::string name;
    std::string args;
    std::map<std::string, std::string> files;  // game-folder name -> release-build file ("" leaves it out)
    bool version_library = true;
    std::string settings;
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
    return {
        {"complete", "-check", complete, true, shipped},
        {"broken", "-CHECK -debug", broken, false, shipped + "\r\n[Misc]\r\nVehicles=100\r\n"},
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
            for (const auto& [name, source] : s.files)
                if (!source.empty()) fs::copy_file(kRelease / source, dir / name);
            fs::copy_file(e2e::source_dir() / "streetflow/streetflow.cfg", dir / "streetflow.cfg");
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
    }

    static std::vector<e2e::LogLine> Of(const std::string& kind, const std::string& scenario) {
        return e2e::LinesOf(*logs_, scenario, kind);
    }
    static std::string BoxText(const std::string& scenario) {
        const auto boxes = Of("box", scenario);
        EXPECT_EQ(boxes.size(), 1u) << scenario;
        if (boxes.empty()) return {};
        EXPECT_EQ(boxes[0].at(1), "Quayside setup check");
        return boxes[0].size() > 2 ? boxes[0][2] : "";
    }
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
        for (const auto& host : Of("host", scenario)) EXPECT_EQ(host.at(2), "0") << scenario;
        const auto exit = Of("exit", scenario);
        ASSERT_EQ(exit.size(), 1u);
        EXPECT_EQ(exit[0].at(1), "0");
        EXPECT_TRUE(Of("window", scenario).empty()) << "-check shows no launcher window";
    }

    static e2e::DriverLog* logs_;
    static std::map<std::string, std::map<std::string, std::string>>* before_;
    static std::string* driver_output_;
};

e2e::DriverLog* CheckEndToEnd::logs_ = new e2e::DriverLog();
std::map<std::string, std::map<std::string, std::string>>* CheckEndToEnd::before_ =
    new std::map<std::string, std::map<std::string, std::string>>();
std::string* CheckEndToEnd::driver_output_ = new std::string();

TEST_F(CheckEndToEnd, ACompleteFolderHasNoProblem) {
    const std::string box = BoxText("complete");
    EXPECT_EQ(box.rfind("No problem found.\r\n", 0), 0u) << box << *driver_output_;
    EXPECT_NE(box.find("OK: mss32.dll is Quayside's sound-library bridge."), std::string::npos) << box;
    EXPECT_NE(box.find("is Vice City US 1.1."), std::string::npos) << box;
    const std::string report = ReadText(Work() / "complete/quayside-check.txt");
    EXPECT_EQ(report.rfind("No problem found.\r\n", 0), 0u) << report;
    ExpectTheGameWasEnded("complete");
    ExpectOnlyTheReportWasAdded("complete");
}

TEST_F(CheckEndToEnd, ABrokenFolderHasEachProblemNamed) {
    const std::string box = BoxText("broken");
    const std::string report = ReadText(Work() / "broken/quayside-check.txt");
    for (const std::string& piece :
         {std::string("Problem: vcversion.dll is missing"),
          std::string("Stops the launch: "),
          std::string("\"Unable to determine the version of gta-vc.exe. Quayside will not be executed.\""),
          std::string("Problem: mss32.dll is still the game's own sound library"),
          std::string("Problem: [Misc] Vehicles is no key of that section and is ignored (did you mean Vehicules?).")}) {
        EXPECT_NE(box.find(piece), std::string::npos) << piece << "\n" << box;
        EXPECT_NE(report.find(piece), std::string::npos) << piece << "\n" << report;
    }
    EXPECT_EQ(box.rfind("Stops the launch", 0), std::string::npos);  // the summary comes first
    EXPECT_LT(box.find("Stops the launch: "), box.find("Problem: "));  // worst first
    ExpectTheGameWasEnded("broken");
    ExpectOnlyTheReportWasAdded("broken");
}

}  // namespace
