// The shipped quayside.exe in the emulated process against the x86_64 build
// of the same source under wine64, for the same game folder (the same
// stand-in game file, the same settings and plug-ins; each run with the
// launcher and the version library of its own build): a launch leaves the
// same host image byte for byte, makes the same number of cross-process
// calls, and -check writes the same report apart from the folder's path.
#include <gtest/gtest.h>

#include "e2e/launcher_run.hpp"
#include "e2e/runner.hpp"
#include "launcher/tests/shipped/check_folders.hpp"
#include "launcher/tests/shipped/cross_process_calls.hpp"

namespace quayside::shipped {
namespace {

// Built on first use, so it does not depend on the order in which globals are set up. The folders
// of the wine runs all lie below it.
const fs::path& Work() {
    static const fs::path work = e2e::native_build_dir() / "e2e" / "work" / "shipped_launcher";
    return work;
}

// Shared by the wine runs and the emulated launches they are compared with; two different releases
// would differ in their images from the start.
constexpr standin::Variant kLaunchedRelease = standin::Variant::US11;

fs::path WineHostProgram(standin::Variant variant) {
    return e2e::wine_build_dir() / "standin/host/gta-vc/variants" / std::string(standin::variant_name(variant)) /
           "gta-vc.exe";
}

// The emulated launcher over the same game file as the wine run.
std::unique_ptr<ShippedLauncher> EmulatedLauncher(const GameFolderSetup& setup) {
    // The launcher sets up its own game folder first, and its game file is then replaced by the
    // one from the wine build. This has to happen before run(), or the two sides would start from
    // different bytes.
    auto launcher = std::make_unique<ShippedLauncher>(setup);
    fs::copy_file(WineHostProgram(setup.variant), launcher->game_folder() / "gta-vc.exe",
                  fs::copy_options::overwrite_existing);
    return launcher;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again: "a-a" with a to aa gives "aa-aa". The searched text must not be empty, since
// that matches everywhere.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class ShippedLauncherUnderWine : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fs::remove_all(Work());
        std::vector<e2e::DriverScenario> runs;
        auto scenario = [&](const std::string& name, const GameFolderSetup& setup) {
            const fs::path dir = Work() / name;
            e2e::PrepareGameFolder({dir, setup.variant, setup.settings.has_value(), setup.settings.value_or(""),
                                    setup.version_library});
            e2e::DriverScenario run;
            run.name = name;
            run.dir = dir;
            run.args = setup.arguments;
            run.personal = Work() / ("personal_" + name);
            fs::create_directories(run.personal);
            runs.push_back(run);
            return dir;
        };
        scenario("launch", {.variant = kLaunchedRelease});
        CompleteCheckFolder().fill(scenario("check_complete", CompleteCheckFolder().setup()));
        BrokenCheckFolder().fill(scenario("check_broken", BrokenCheckFolder().setup()));
        ProviderCheckFolder().fill(scenario("check_provider", ProviderCheckFolder().setup()));
        e2e::WineSession wine(e2e::default_prefix());
        e2e::WineResult result;
        *logs_ = e2e::RunDriver(wine, runs, Work() / "driver", &result);
        *driver_output_ = result.output + " exit " + std::to_string(result.exit_code);
    }

    // The reports name files by full path, so the wine folder's path is exchanged for the emulated
    // one before they are compared.
    static std::string WineReport(const std::string& name) {
        const fs::path dir = Work() / name;
        return Replaced(read_text(dir / "quayside-check.txt"), e2e::WineSession::windows_path(dir), kGameFolder);
    }

    // The folder is filled after the game file was copied in, in the same order as on the wine
    // side, so what fill() does has the last word. EXPECT is used because ASSERT cannot leave a
    // function that returns a value.
    static std::string EmulatedReport(const CheckFolder& folder) {
        auto launcher = EmulatedLauncher(folder.setup());
        folder.fill(launcher->game_folder());
        const emu::RunResult run = launcher->run();
        EXPECT_EQ(run.status, emu::RunStatus::Exited) << run.describe();
        return read_text(launcher->game_folder() / "quayside-check.txt");
    }

    static e2e::DriverLog* logs_;
    static std::string* driver_output_;
};

// Allocated once and never freed, so no destructor runs at exit.
e2e::DriverLog* ShippedLauncherUnderWine::logs_ = new e2e::DriverLog();
std::string* ShippedLauncherUnderWine::driver_output_ = new std::string();

TEST_F(ShippedLauncherUnderWine, ALaunchLeavesTheSameHostImageByteForByte) {
    const std::vector<std::uint8_t> dump = e2e::read_file(Work() / "launch/dump.bin");
    // The loop below indexes both images by the dump's size, so the size has to be right first.
    ASSERT_EQ(dump.size(), standin::kImageEnd - standin::kImageSectionStart) << *driver_output_;
    auto launcher = EmulatedLauncher({.variant = kLaunchedRelease});
    const emu::RunResult run = launcher->run();
    ASSERT_EQ(run.status, emu::RunStatus::Exited) << run.describe();
    ASSERT_EQ(launcher->hosts().size(), 1u);
    const std::vector<std::uint8_t> emulated =
        launcher->hosts()[0]->memory->read(standin::kImageSectionStart, standin::kImageEnd - standin::kImageSectionStart);
    std::size_t differing = 0;
    // Each difference is counted but only the first ten are listed: with 25 differing bytes the
    // test prints 10 addresses and the total 25. The int casts make the bytes print as numbers,
    // not characters.
    for (std::size_t i = 0; i < dump.size(); ++i)
        if (dump[i] != emulated[i] && ++differing <= 10)
            ADD_FAILURE() << std::hex << "0x" << standin::kImageSectionStart + i << ": wine64 0x" << int{dump[i]}
                          << ", emulated 0x" << int{emulated[i]};
    EXPECT_EQ(differing, 0u);
}

TEST_F(ShippedLauncherUnderWine, ALaunchMakesTheSameCrossProcessCalls) {
    // A folder of its own, as the one under "launch" has already been through a launch.
    const fs::path dir = Work() / "counted";
    e2e::PrepareGameFolder({dir, kLaunchedRelease, true, shipped_settings(), true});
    const CrossProcessCalls wine = CountWineCalls(dir);
    // The output is cut to 2000 characters because a trace of calls can be very long.
    ASSERT_TRUE(wine.counted) << wine.output.substr(0, 2000);
    auto launcher = EmulatedLauncher({.variant = kLaunchedRelease});
    ASSERT_EQ(launcher->run().status, emu::RunStatus::Exited);
    const CrossProcessCalls emulated = CountEmulatedCalls(launcher->process());
    EXPECT_EQ(emulated.reads, wine.reads);
    EXPECT_EQ(emulated.writes, wine.writes);
    EXPECT_EQ(emulated.protections, wine.protections);
}

TEST_F(ShippedLauncherUnderWine, CheckWritesTheSameReportForACompleteFolder) {
    const std::string wine = WineReport("check_complete");
    // Two missing reports could compare as equal, so an empty one fails here, with the driver's
    // output.
    ASSERT_FALSE(wine.empty()) << *driver_output_;
    EXPECT_EQ(EmulatedReport(CompleteCheckFolder()), wine);
}

TEST_F(ShippedLauncherUnderWine, CheckWritesTheSameReportForABrokenFolder) {
    const std::string wine = WineReport("check_broken");
    ASSERT_FALSE(wine.empty()) << *driver_output_;
    EXPECT_EQ(EmulatedReport(BrokenCheckFolder()), wine);
}

TEST_F(ShippedLauncherUnderWine, CheckWritesTheSameReportForAProviderImportingWhatTheBridgeLacks) {
    const std::string wine = WineReport("check_provider");
    ASSERT_FALSE(wine.empty()) << *driver_output_;
    EXPECT_NE(wine.find("Problem: mss\\reverb3.flt imports _AIL_set_sample_reverb@12 from mss32.dll"),
              std::string::npos)
        << wine;
    EXPECT_EQ(EmulatedReport(ProviderCheckFolder()), wine);
}

}  // namespace
}  // namespace quayside::shipped
