// The shipped quayside.exe's -install and -uninstall under i386 wine, in
// fresh game folders (the game's files and the player's unpacked dist/): an
// install alone, the round trip install then uninstall, and folders it must
// not touch (the game's mss32.dll missing, and mss32hooked.dll not the game's
// library: another mod's library, or Quayside's bridge). All runs go through one run of the i686
// UI driver, which answers each run's box. What each folder holds afterwards
// is compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "e2e/launcher_run.hpp"
#include "wine32/layer.hpp"

namespace {

namespace fs = wine32::fs;
using e2e::ReadText;
using Files = std::map<std::string, std::string>;  // name -> contents

const fs::path kRelease = QUAYSIDE_E2E_RELEASE_DIR;

// The game as a player has it before Quayside: its program, its release
// library and its own sound library (the stand-in ones), and the player's
// files unpacked beside them.
Files FreshGameFolder() {
    Files files{
        {"gta-vc.exe", ReadText(kRelease / "wine32/quayside_wine32_exit.exe")},
        {"vcversion.dll", ReadText(kRelease / "standin/vcversion/vcversion.dll")},
        {"mss32.dll", ReadText(kRelease / "standin/mss32hooked/mss32hooked.dll")},
    };
    for (const char* shipped :
         {"quayside.exe", "quayside.ini", "soundgate.dll", "opbridge.asi", "streetflow.asi", "streetflow.cfg"})
        files[shipped] = ReadText(wine32::ShippedDir() / shipped);
    return files;
}

struct Folder {
    std::string name;
    Files files;
    std::vector<std::string> commands;  // one run of the launcher each, in order
};

// The names whose contents differ between two folders ("+name": only in
// `now`, "-name": only in `expected`): empty when they hold the same bytes.
std::vector<std::string> Differences(const Files& now, const Files& expected) {
    std::vector<std::string> names;
    for (const auto& [name, contents] : now) {
        const auto found = expected.find(name);
        if (found == expected.end()) names.push_back("+" + name);
        else if (found->second != contents) names.push_back(name);
    }
    for (const auto& [name, contents] : expected)
        if (!now.count(name)) names.push_back("-" + name);
    return names;
}

Files Without(Files files, const std::string& name) {
    files.erase(name);
    return files;
}

// The game's mss32.dll missing and `library` as mss32hooked.dll.
Files WithoutTheGamesLibrary(const std::string& library) {
    Files files = Without(FreshGameFolder(), "mss32.dll");
    files["mss32hooked.dll"] = library;
    return files;
}

// Folders whose -install must stop (exit code 1) and change nothing.
const std::vector<std::string> kStopFolders = {"other_library_as_mss32hooked", "bridge_as_mss32hooked"};

std::vector<Folder> Folders() {
    const Files fresh = FreshGameFolder();
    return {
        {"install", fresh, {"-install"}},
        {"round_trip", fresh, {"-install", "-uninstall"}},
        // Another mod's library: a library, but without the sound functions.
        {"other_library_as_mss32hooked", WithoutTheGamesLibrary(fresh.at("vcversion.dll")), {"-install"}},
        {"bridge_as_mss32hooked", WithoutTheGamesLibrary(fresh.at("soundgate.dll")), {"-install"}},
    };
}

class Wine32Install : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const fs::path work = wine32::FreshWorkDir("install");
        std::vector<e2e::DriverScenario> runs;
        for (const Folder& f : Folders()) {
            const fs::path dir = work / f.name;
            fs::create_directories(dir);
            for (const auto& [name, contents] : f.files) e2e::write_file(dir / name, contents);
            for (e2e::DriverScenario& run : e2e::CommandRuns(f.name, dir, f.commands)) {
                run.timeout_ms = 180000;
                runs.push_back(run);
            }
        }
        e2e::WineSession wine = wine32::Session();
        e2e::WineResult result;
        *logs_ = e2e::RunDriver(wine, runs, work / "driver", &result, {wine32::UiDriver(), std::chrono::minutes(15)});
        *driver_output_ = result.output + " exit " + std::to_string(result.exit_code);
        std::printf("the driver's run: %.1f s\n", result.seconds);
    }

    static std::string ExitOf(const std::string& run) {
        const auto exits = e2e::LinesOf(*logs_, run, "exit");
        return exits.empty() ? "none" : exits[0].at(1);
    }
    static std::size_t BoxesOf(const std::string& run) { return e2e::LinesOf(*logs_, run, "box").size(); }
    static Files Now(const std::string& folder) { return e2e::FolderFiles(fs::path(Work()) / folder); }
    static fs::path Work() { return e2e::native_build_dir() / "wine32" / "work" / "install"; }

    static e2e::DriverLog* logs_;
    static std::string* driver_output_;
};

e2e::DriverLog* Wine32Install::logs_ = new e2e::DriverLog();
std::string* Wine32Install::driver_output_ = new std::string();

TEST_F(Wine32Install, InstallRenamesTheGamesLibraryAndCopiesTheBridgeIn) {
    ASSERT_FALSE(ReadText(wine32::ShippedDir() / "quayside.exe").empty()) << "make dist first";
    EXPECT_EQ(ExitOf("install/1"), "0") << *driver_output_;
    EXPECT_EQ(BoxesOf("install/1"), 1u) << "-install tells what it did in one box";
    Files expected = FreshGameFolder();
    expected["mss32hooked.dll"] = expected["mss32.dll"];
    expected["mss32.dll"] = expected["soundgate.dll"];
    EXPECT_EQ(Differences(Now("install"), expected), std::vector<std::string>{});
}

TEST_F(Wine32Install, UninstallPutsTheGamesFilesBackByteForByte) {
    EXPECT_EQ(ExitOf("round_trip/1"), "0") << *driver_output_;
    EXPECT_EQ(ExitOf("round_trip/2"), "0");
    EXPECT_EQ(BoxesOf("round_trip/2"), 1u);
    EXPECT_EQ(Differences(Now("round_trip"), FreshGameFolder()), std::vector<std::string>{});
}

TEST_F(Wine32Install, AnMss32HookedThatIsNotTheGamesLibraryStopsTheInstallAndChangesNothing) {
    for (const Folder& folder : Folders()) {
        if (std::find(kStopFolders.begin(), kStopFolders.end(), folder.name) == kStopFolders.end()) continue;
        SCOPED_TRACE(folder.name);
        EXPECT_EQ(ExitOf(folder.name + "/1"), "1") << *driver_output_;
        EXPECT_EQ(BoxesOf(folder.name + "/1"), 1u);
        EXPECT_EQ(Differences(Now(folder.name), folder.files), std::vector<std::string>{});
    }
}

}  // namespace

int main(int argc, char** argv) { return wine32::RunTests(argc, argv); }
