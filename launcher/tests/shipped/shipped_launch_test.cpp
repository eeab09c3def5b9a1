// The shipped quayside.exe launches each of the five releases with the
// shipped quayside.ini: it ends with code 0 and no box, having started the
// host suspended in its folder, written exactly what the independent launch
// oracle says, put every page protection back, resumed the host once and
// closed every handle. The patch manifest's launcher rows (from the launch
// over in-memory hosts) are the writes this file makes, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "launcher/tests/expected_launch.hpp"
#include "launcher/tests/shipped/shipped_launcher.hpp"
#include "manifest/launch_writes.hpp"

namespace quayside::shipped {
namespace {

struct Launched {
    std::unique_ptr<ShippedLauncher> launcher;
    emu::RunResult run;
};

class ShippedLaunches : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (standin::Variant variant : standin::kViceCityVariants) {
            Launched launched;
            launched.launcher = std::make_unique<ShippedLauncher>(GameFolderSetup{.variant = variant});
            if (launched.launcher->loaded().ok()) launched.run = launched.launcher->run();
            (*launches_)[variant] = std::move(launched);
        }
    }
    static void TearDownTestSuite() { launches_->clear(); }

    // The launch of `variant`, which must have gone through.
    static const Launched& Of(standin::Variant variant) {
        const Launched& launched = launches_->at(variant);
        EXPECT_TRUE(launched.launcher->loaded().ok()) << launched.launcher->loaded().error;
        return launched;
    }
    static const emu::ChildProcess* HostOf(const Launched& launched) {
        const auto hosts = launched.launcher->hosts();
        EXPECT_EQ(hosts.size(), 1u);
        return hosts.empty() ? nullptr : hosts[0];
    }

    static std::map<standin::Variant, Launched>* launches_;
};

std::map<standin::Variant, Launched>* ShippedLaunches::launches_ = new std::map<standin::Variant, Launched>();

class ShippedLaunch : public ShippedLaunches {};
class ShippedManifest : public ShippedLaunches {};

TEST_F(ShippedLaunch, EndsWithCodeZeroWithoutABoxAfterResumingTheHostOnce) {
    for (standin::Variant variant : standin::kViceCityVariants) {
        SCOPED_TRACE(std::string(standin::variant_name(variant)));
        const Launched& launched = Of(variant);
        ASSERT_EQ(launched.run.status, emu::RunStatus::Exited) << launched.run.describe();
        EXPECT_EQ(launched.run.exit_code, 0u);
        for (const auto& box : launched.launcher->process().message_boxes())
            ADD_FAILURE() << "box " << box.caption << ": " << box.text;
        const emu::ChildProcess* host = HostOf(launched);
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(host->command_line, "\"C:\\Games\\Vice City\\gta-vc.exe\"");
        EXPECT_EQ(host->current_folder, "C:\\Games\\Vice City");
        EXPECT_EQ(host->creation_flags, 0x24u) << "suspended, normal priority";
        EXPECT_TRUE(host->inherit_handles);
        EXPECT_EQ(host->startup_info_size, 68u);
        EXPECT_EQ(host->variant, variant);
        EXPECT_EQ(host->state, emu::ChildProcess::State::Running);
        EXPECT_EQ(host->resumes, 1u);
        EXPECT_EQ(host->suspend_count, 0u);
        // Every read, write and protection change of the launch, none after the resume.
        EXPECT_GT(host->memory_calls.size(), 100u);
        EXPECT_EQ(CallsOutsideTheSuspension(*host), std::vector<std::string>{});
    }
}

TEST_F(ShippedLaunch, LeavesTheHostImageThatTheLaunchOracleGives) {
    const std::string settings = shipped_settings();
    for (standin::Variant variant : standin::kViceCityVariants) {
        SCOPED_TRACE(std::string(standin::variant_name(variant)));
        const emu::ChildProcess* host = HostOf(Of(variant));
        ASSERT_NE(host, nullptr);
        const standin::HostImage image(host->memory->read(standin::kImageBase, standin::kImageSize));
        EXPECT_EQ(testing::LaunchImageMismatch(testing::ExpectedLaunchOf(variant, settings), image), "");
    }
}

// Every handle the launch opens is closed again but one: the memory
// component keeps its own handle of the host, which it never closes (the
// system closes it when the launcher ends). The compiler runtime's locks
// (semaphores) also last until then.
TEST_F(ShippedLaunch, PutsBackEveryPageProtectionAndClosesItsHandles) {
    for (standin::Variant variant : standin::kViceCityVariants) {
        SCOPED_TRACE(std::string(standin::variant_name(variant)));
        const Launched& launched = Of(variant);
        const emu::ChildProcess* host = HostOf(launched);
        ASSERT_NE(host, nullptr);
        const emu::Process before(emu::Process::Options{.variant = variant});
        int differing = 0;
        for (std::uint32_t page = standin::kImageBase; page < standin::kImageEnd; page += 0x1000)
            if (host->memory->protection(page) != before.protection(page) && ++differing <= 5)
                ADD_FAILURE() << std::hex << "page 0x" << page << ": protection 0x" << host->memory->protection(page)
                              << ", before the launch 0x" << before.protection(page);
        std::vector<std::string> open;
        for (const emu::OpenHandle& handle : launched.launcher->process().open_handles())
            if (handle.kind != "semaphore") open.push_back(handle.kind + " " + handle.object);
        EXPECT_EQ(open, std::vector<std::string>{"process \"C:\\Games\\Vice City\\gta-vc.exe\""});
    }
}

// The shipped file holds nothing that the launch changes: it is left as it
// is, byte for byte, its comments too (before, the first launch wrote it back
// without its 21 comment lines).
TEST_F(ShippedLaunch, PreparesTheModsUserFolderAndLeavesTheShippedSettingsAsTheyAre) {
    const Launched& launched = Of(standin::Variant::US10);
    EXPECT_TRUE(fs::is_directory(launched.launcher->personal_folder() / "Quayside User Files"));
    const std::string written = read_text(launched.launcher->game_folder() / "quayside.ini");
    EXPECT_EQ(written, shipped_settings());
    EXPECT_NE(written.find("; Quayside settings."), std::string::npos);
    EXPECT_FALSE(fs::exists(launched.launcher->game_folder() / "quayside.quayside-new"));
}

// The "Shell Folders" key is made when it is missing; without a personal
// folder the mod's folder cannot be made, which is no failure.
TEST(ShippedLaunchAlone, WithoutAPersonalFolderTheKeyIsMadeAndTheLaunchGoesOn) {
    ShippedLauncher launcher({.personal_value = false});
    ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    EXPECT_FALSE(launcher.process().registry().key_exists(kShellFoldersKey));
    const emu::RunResult run = launcher.run();
    ASSERT_EQ(run.status, emu::RunStatus::Exited) << run.describe();
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_TRUE(launcher.process().registry().key_exists(kShellFoldersKey));
    EXPECT_TRUE(launcher.process().message_boxes().empty());
    ASSERT_EQ(launcher.hosts().size(), 1u);
    EXPECT_EQ(launcher.hosts()[0]->resumes, 1u);
    EXPECT_TRUE(fs::is_empty(launcher.personal_folder()));
    // Nor is the mod's folder made elsewhere: "\Quayside User Files" without
    // a personal folder before it would name one on the root of the drive.
    EXPECT_TRUE(fs::is_empty(launcher.drive_root()));
}

// Started as a shortcut starts it: quayside.exe (with quayside.ini and
// vcversion.dll) in a folder of its own, started in a second folder, the game
// in a third. The settings are found and written back beside the launcher,
// "Path" is taken from the current folder, the game starts in its own folder,
// and the personal folder's game settings seed the mod's user folder.
TEST(ShippedLaunchAlone, FromAShortcutEachFileIsFoundWhereItBelongs) {
    const std::string settings = "[Exe]\r\nPath=.\\Vice City\\gta-vc.exe\r\n[Misc]\r\nPeds=141\r\n";
    ShippedLauncher launcher({.variant = standin::Variant::GER10,
                              .settings = settings,
                              .launcher_folder = "C:\\Tools\\Quayside",
                              .current_folder = "C:\\Games"});
    ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    const fs::path own_settings = launcher.personal_folder() / "GTA Vice City User Files" / "gta_vc.set";
    fs::create_directories(own_settings.parent_path());
    std::ofstream(own_settings, std::ios::binary) << "the game's own settings";
    const emu::RunResult run = launcher.run();
    ASSERT_EQ(run.status, emu::RunStatus::Exited) << run.describe();
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_TRUE(launcher.process().message_boxes().empty());
    ASSERT_EQ(launcher.hosts().size(), 1u);
    const emu::ChildProcess& host = *launcher.hosts()[0];
    EXPECT_EQ(host.program, "C:\\Games\\Vice City\\gta-vc.exe");
    EXPECT_EQ(host.current_folder, "C:\\Games\\Vice City");
    EXPECT_EQ(host.resumes, 1u);
    const standin::HostImage image(host.memory->read(standin::kImageBase, standin::kImageSize));
    EXPECT_EQ(testing::LaunchImageMismatch(testing::ExpectedLaunchOf(standin::Variant::GER10, settings), image), "");
    EXPECT_EQ(read_text(launcher.host_path("C:\\Tools\\Quayside\\quayside.ini")),
              testing::ExpectedStartOf(settings, "").settings_written_back);
    EXPECT_FALSE(fs::exists(launcher.game_folder() / "quayside.ini"));
    EXPECT_FALSE(fs::exists(launcher.host_path("C:\\Games\\quayside.ini")));
    EXPECT_EQ(read_text(launcher.personal_folder() / "Quayside User Files" / "gta_vc.set"), "the game's own settings");
}

// The launcher loads vcversion.dll beside itself (above), else in the game's
// folder, where players put it (and the plug-ins find it), also when a
// shortcut starts the launcher from elsewhere; never from the folder it is
// started in. Nowhere of these: the version box, and the game is ended
// untouched.
TEST(ShippedLaunchAlone, FromAShortcutVcversionIsFoundBesideTheGameAndNotInTheStartFolder) {
    struct Placement {
        const char* name;
        const char* current_folder;
        const char* path;
        const char* library_folder;
        bool launched;
    };
    const Placement placements[] = {
        {"in the folder it is started in", "C:\\Games", ".\\Vice City\\gta-vc.exe", "C:\\Games", false},
        {"in the game folder, started there", "C:\\Games\\Vice City", ".\\gta-vc.exe", kGameFolder, true},
        {"in the game folder, started above it", "C:\\Games", ".\\Vice City\\gta-vc.exe", kGameFolder, true},
        {"in another folder", "C:\\Games", ".\\Vice City\\gta-vc.exe", "C:\\Elsewhere", false},
    };
    for (const Placement& p : placements) {
        SCOPED_TRACE(p.name);
        const std::string settings = std::string("[Exe]\r\nPath=") + p.path + "\r\n";
        ShippedLauncher launcher({.variant = standin::Variant::US11,
                                  .settings = settings,
                                  .launcher_folder = "C:\\Tools\\Quayside",
                                  .current_folder = p.current_folder,
                                  .version_library_folder = p.library_folder});
        ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
        const emu::RunResult run = launcher.run();
        ASSERT_EQ(run.status, emu::RunStatus::Exited) << run.describe();
        ASSERT_EQ(launcher.hosts().size(), 1u);
        const emu::ChildProcess& host = *launcher.hosts()[0];
        EXPECT_EQ(host.program, "C:\\Games\\Vice City\\gta-vc.exe");
        if (p.launched) {
            EXPECT_EQ(run.exit_code, 0u);
            EXPECT_TRUE(launcher.process().message_boxes().empty());
            EXPECT_EQ(host.resumes, 1u);
            const standin::HostImage image(host.memory->read(standin::kImageBase, standin::kImageSize));
            EXPECT_EQ(testing::LaunchImageMismatch(testing::ExpectedLaunchOf(standin::Variant::US11, settings), image),
                      "");
        } else {
            EXPECT_EQ(run.exit_code, 1u);
            ASSERT_EQ(launcher.process().message_boxes().size(), 1u);
            EXPECT_EQ(launcher.process().message_boxes()[0].text,
                      "Unable to determine the version of gta-vc.exe.\rQuayside will not be executed.");
            EXPECT_EQ(host.resumes, 0u);
            EXPECT_EQ(host.state, emu::ChildProcess::State::Ended);
            EXPECT_TRUE(host.memory->host_writes().empty());
        }
    }
}

// A stranger's library planted as vcversion.dll in the folder the launcher
// is started in (a shortcut's "Start in", a download folder) is never loaded:
// not in place of a missing one, and not before the game's own. It marks
// its loading with a file beside itself and a debug line. No load by name
// of the launcher, nor of the delay-load helper for it, searches that folder.
TEST(ShippedLaunchAlone, ALibraryPlantedInTheStartFolderIsNeverLoaded) {
    struct Placement {
        const char* name;
        const char* launcher_folder;
        const char* current_folder;
        const char* path;
        const char* real_library_folder;  // "" for none
    };
    const Placement placements[] = {
        {"started above the game, the game's own beside it", "C:\\Tools\\Quayside", "C:\\Games",
         ".\\Vice City\\gta-vc.exe", kGameFolder},
        {"started above the game, none of the game's", "C:\\Tools\\Quayside", "C:\\Games",
         ".\\Vice City\\gta-vc.exe", ""},
        {"in the game folder, started from the downloads", kGameFolder, "C:\\Users\\Player\\Downloads",
         "C:\\Games\\Vice City\\gta-vc.exe", ""},
    };
    for (const Placement& p : placements) {
        SCOPED_TRACE(p.name);
        const std::string settings = std::string("[Exe]\r\nPath=") + p.path + "\r\n";
        const bool real = *p.real_library_folder != 0;
        ShippedLauncher launcher({.variant = standin::Variant::AUS10,
                                  .settings = settings,
                                  .version_library = real,
                                  .launcher_folder = p.launcher_folder,
                                  .current_folder = p.current_folder,
                                  .version_library_folder = p.real_library_folder});
        ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
        const fs::path start_folder = launcher.host_path(p.current_folder);
        fs::copy_file(release_dir() / "emu/testdlls/planted_library.dll", start_folder / "vcversion.dll");
        const emu::RunResult run = launcher.run();
        ASSERT_EQ(run.status, emu::RunStatus::Exited) << run.describe();
        EXPECT_FALSE(fs::exists(start_folder / "planted-library-loaded.txt")) << "the planted library was loaded";
        const auto& lines = launcher.process().debug_lines();
        EXPECT_EQ(std::find(lines.begin(), lines.end(), "planted_library: loaded"), lines.end());
        const std::string current = launcher.process().files().full_path(p.current_folder);
        for (const auto& search : launcher.process().library_searches())
            for (const std::string& folder : search.folders)
                EXPECT_NE(folder, current) << search.name << " was looked for in the start folder";
        ASSERT_EQ(launcher.hosts().size(), 1u);
        const emu::ChildProcess& host = *launcher.hosts()[0];
        if (real) {
            EXPECT_EQ(run.exit_code, 0u);
            EXPECT_TRUE(launcher.process().message_boxes().empty());
            EXPECT_EQ(host.resumes, 1u);
            const standin::HostImage image(host.memory->read(standin::kImageBase, standin::kImageSize));
            EXPECT_EQ(testing::LaunchImageMismatch(testing::ExpectedLaunchOf(standin::Variant::AUS10, settings), image),
                      "");
        } else {
            EXPECT_EQ(run.exit_code, 1u);
            ASSERT_EQ(launcher.process().message_boxes().size(), 1u);
            const std::string& text = launcher.process().message_boxes()[0].text;
            EXPECT_EQ(text.rfind("Unable to determine the version of gta-vc.exe.\r", 0), 0u) << text;
            EXPECT_EQ(host.state, emu::ChildProcess::State::Ended);
            EXPECT_TRUE(host.memory->host_writes().empty());
        }
    }
}

// A copy in the mod's user folder is the player's: it is never copied over.
TEST(ShippedLaunchAlone, TheModsOwnGameSettingsAreKept) {
    ShippedLauncher launcher({.variant = standin::Variant::US11});
    ASSERT_TRUE(launcher.loaded().ok()) << launcher.loaded().error;
    for (const auto& [folder, text] : {std::pair{"GTA Vice City User Files", "the game's own"},
                                       std::pair{"Quayside User Files", "the mod's own"}}) {
        fs::create_directories(launcher.personal_folder() / folder);
        std::ofstream(launcher.personal_folder() / folder / "gta_vc.set", std::ios::binary) << text;
    }
    ASSERT_EQ(launcher.run().status, emu::RunStatus::Exited);
    EXPECT_TRUE(launcher.process().message_boxes().empty());
    EXPECT_EQ(read_text(launcher.personal_folder() / "Quayside User Files" / "gta_vc.set"), "the mod's own");
}

TEST_F(ShippedManifest, TheLaunchersRowsAreTheWritesOfTheShippedFile) {
    const std::string settings = shipped_settings();
    for (standin::Variant variant : standin::kViceCityVariants) {
        SCOPED_TRACE(std::string(standin::variant_name(variant)));
        const emu::ChildProcess* host = HostOf(Of(variant));
        ASSERT_NE(host, nullptr);
        const std::vector<manifest::Row> rows = manifest::launch_writes(variant, settings);
        const std::vector<emu::HostWrite>& writes = host->memory->host_writes();
        ASSERT_EQ(writes.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE("row " + std::to_string(rows[i].order) + " (" + rows[i].source + ")");
            EXPECT_EQ(writes[i].module, "quayside.exe");
            EXPECT_EQ(writes[i].address, rows[i].address);
            EXPECT_EQ(std::vector<int>(writes[i].after.begin(), writes[i].after.end()), rows[i].bytes);
        }
    }
}

}  // namespace
}  // namespace quayside::shipped
