// The shipped quayside.exe under i386 wine, started as a shortcut starts it
// from another folder in which a stranger's library lies as vcversion.dll
// (it writes a mark beside itself when it is loaded). Neither the launch nor
// -check loads it: the launch stops at the release it cannot tell (no
// vcversion.dll where the launcher loads it from), and the check names the
// planted one as a problem with its fix. Both runs in one run of the i686 UI
// driver.
#include <gtest/gtest.h>

#include "e2e/launcher_run.hpp"
#include "wine32/layer.hpp"

namespace {

namespace fs = wine32::fs;
using e2e::ReadText;

const fs::path kRelease = QUAYSIDE_E2E_RELEASE_DIR;
constexpr const char* kMark = "planted-library-loaded.txt";

fs::path Work() { return e2e::native_build_dir() / "wine32" / "work" / "library_search"; }
fs::path GameOf(const std::string& run) { return Work() / run / "game"; }
fs::path StartOf(const std::string& run) { return Work() / run / "start"; }

class Wine32LibrarySearch : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const fs::path work = wine32::FreshWorkDir("library_search");
        std::vector<e2e::DriverScenario> runs;
        for (const auto& [name, args] : {std::pair<std::string, std::string>{"launch", ""}, {"check", "-check"}}) {
            const fs::path game = GameOf(name), start = StartOf(name);
            fs::create_directories(game);
            fs::create_directories(start);
            e2e::write_file(game / "quayside.exe", ReadText(wine32::ShippedDir() / "quayside.exe"));
            e2e::write_file(game / "gta-vc.exe", ReadText(kRelease / "wine32/quayside_wine32_exit.exe"));
            e2e::write_file(game / "quayside.ini",
                            "[Exe]\r\nPath=" + e2e::WineSession::windows_path(game / "gta-vc.exe") + "\r\n");
            e2e::write_file(start / "vcversion.dll", ReadText(kRelease / "emu/testdlls/planted_library.dll"));
            e2e::DriverScenario run;
            run.name = name;
            run.dir = start;
            run.program = game / "quayside.exe";
            run.args = args;
            run.dump = false;
            run.timeout_ms = 180000;
            runs.push_back(run);
        }
        e2e::WineSession wine = wine32::Session();
        e2e::WineResult result;
        *logs_ = e2e::RunDriver(wine, runs, work / "driver", &result, {wine32::UiDriver(), std::chrono::minutes(10)});
        *driver_output_ = result.output + " exit " + std::to_string(result.exit_code);
    }

    static std::vector<e2e::LogLine> Boxes(const std::string& run) { return e2e::LinesOf(*logs_, run, "box"); }
    static std::string ExitOf(const std::string& run) {
        const auto exits = e2e::LinesOf(*logs_, run, "exit");
        return exits.empty() ? "none" : exits[0].at(1);
    }

    static e2e::DriverLog* logs_;
    static std::string* driver_output_;
};

e2e::DriverLog* Wine32LibrarySearch::logs_ = new e2e::DriverLog();
std::string* Wine32LibrarySearch::driver_output_ = new std::string();

TEST_F(Wine32LibrarySearch, TheLaunchNeverLoadsALibraryPlantedInTheStartFolder) {
    ASSERT_FALSE(ReadText(wine32::ShippedDir() / "quayside.exe").empty()) << "make dist first";
    EXPECT_FALSE(fs::exists(StartOf("launch") / kMark)) << "the planted library was loaded";
    EXPECT_EQ(ExitOf("launch"), "1") << *driver_output_;
    const auto boxes = Boxes("launch");
    ASSERT_EQ(boxes.size(), 1u) << *driver_output_;
    EXPECT_EQ(boxes[0].at(2).rfind("Unable to determine the version of gta-vc.exe.", 0), 0u) << boxes[0].at(2);
}

TEST_F(Wine32LibrarySearch, TheCheckNeverLoadsItAndNamesItAsAProblem) {
    EXPECT_FALSE(fs::exists(StartOf("check") / kMark)) << "the planted library was loaded";
    EXPECT_EQ(ExitOf("check"), "0") << *driver_output_;
    const std::string report = ReadText(GameOf("check") / "quayside-check.txt");
    const std::string start = e2e::WineSession::windows_path(StartOf("check"));
    EXPECT_NE(report.find("Problem: vcversion.dll lies only in the folder the launcher is started in, \"" + start +
                          "\", where the launcher loads no library from"),
              std::string::npos)
        << report;
}

}  // namespace

int main(int argc, char** argv) { return wine32::RunTests(argc, argv); }
