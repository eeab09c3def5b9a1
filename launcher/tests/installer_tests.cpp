// -install and -uninstall over game folders made by the test, with the
// release build's bridge and the stand-in sound library as the game's own:
// what each folder state becomes, byte for byte, and what a change that fails
// half-way leaves (the folder as it was, or the game's library safe under a
// name the report gives).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "launcher/Installer.hpp"
#include "launcher/tests/disk_folder.hpp"

namespace quayside {
namespace {

namespace fs = std::filesystem;

const fs::path kRelease = QUAYSIDE_RELEASE_BUILD;

using test::FileText;

// The contents a test puts in a folder, by name.
std::string Contents(const std::string& kind) {
    if (kind == "bridge") return FileText(kRelease / "soundgate/mss32.dll");
    if (kind == "game") return FileText(kRelease / "standin/mss32hooked/mss32hooked.dll");
    if (kind == "other") return FileText(kRelease / "standin/vcversion/vcversion.dll");  // another mod's library
    if (kind == "text") return "not a library\r\n";
    if (kind == "older-bridge") {  // the bridge of another build: one byte of its code differs
        std::string bytes = Contents("bridge");
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
        return bytes;
    }
    ADD_FAILURE() << "no contents " << kind;
    return {};
}

// A folder on disk; the changes numbered in `fail` (1 for the first) fail.
// With `partial_copy`, a failing copy leaves the first 100 bytes behind.
class TestFolder : public test::DiskFolderOf<InstallFolder> {
public:
    TestFolder(fs::path dir, std::set<int> fail, bool partial_copy, std::set<std::string> in_use)
        : DiskFolderOf(std::move(dir)), fail_(std::move(fail)), partial_copy_(partial_copy), in_use_(std::move(in_use)) {}

    std::optional<std::vector<std::uint8_t>> ReadFile(const std::string& name) override {
        if (in_use_.count(name)) return std::nullopt;
        return DiskFolderOf::ReadFile(name);
    }
    bool Move(const std::string& from, const std::string& to) override {
        if (!Allowed()) return false;
        if (in_use_.count(from)) return Refuse("The file is in use.");
        if (fs::exists(dir_ / to)) return Refuse("The file exists.");
        std::error_code error;
        fs::rename(dir_ / from, dir_ / to, error);
        return !error || Refuse(error.message());
    }
    bool CopyIn(const std::string& source, const std::string& to) override {
        if (!Allowed()) {
            if (partial_copy_) std::ofstream(dir_ / to, std::ios::binary) << FileText(source).substr(0, 100);
            return false;
        }
        std::error_code error;
        fs::copy_file(source, dir_ / to, fs::copy_options::none, error);
        return !error || Refuse(error.message());
    }
    bool Remove(const std::string& name) override {
        if (!Allowed()) return false;
        return fs::remove(dir_ / name);
    }
    std::string LastError() override { return last_error_; }

private:
    bool Allowed() {
        if (!fail_.count(++changes_)) return true;
        return Refuse("Access is denied.");
    }
    bool Refuse(const std::string& why) {
        last_error_ = why;
        return false;
    }

    std::set<int> fail_;
    bool partial_copy_;
    std::set<std::string> in_use_;  // cannot be read, moved or removed
    int changes_ = 0;
    std::string last_error_;
};

using Files = std::map<std::string, std::string>;  // name -> kind of contents ("folder" for a folder)
using Outcome = InstallReport::Outcome;

struct InstallCase {
    std::string name;
    bool uninstall = false;
    Files before;           // the game folder, soundgate.dll (beside quayside.exe) included
    Outcome outcome = Outcome::Stopped;
    Files after = {};       // empty: as before
    std::string piece = ""; // a piece of the report
    std::set<int> fail = {};
    bool partial_copy = false;
    bool program = true;    // the game's program is there
    std::set<std::string> in_use = {};
};

void PrintTo(const InstallCase& c, std::ostream* out) { *out << c.name; }

const Files kFresh{{"soundgate.dll", "bridge"}, {"mss32.dll", "game"}};
const Files kInstalled{{"soundgate.dll", "bridge"}, {"mss32.dll", "bridge"}, {"mss32hooked.dll", "game"}};
const Files kRenamedByHand{{"soundgate.dll", "bridge"}, {"mss32hooked.dll", "game"}};

Files With(Files files, const Files& changes) {
    for (const auto& [name, kind] : changes)
        if (kind.empty()) files.erase(name);
        else files[name] = kind;
    return files;
}

std::vector<InstallCase> Cases() {
    return {
        // -install
        {"fresh", false, kFresh, Outcome::Done, kInstalled, "Done: mss32.dll, the game's own sound library, is now "
                                                              "mss32hooked.dll."},
        {"installed_already", false, kInstalled, Outcome::NothingToDo, {}, "installed already"},
        {"renamed_by_hand", false, kRenamedByHand, Outcome::Done, kInstalled, "is copied in as mss32.dll"},
        {"older_bridge_installed", false, With(kInstalled, {{"mss32.dll", "older-bridge"}}), Outcome::Done,
         kInstalled, "brought up to date"},
        {"another_library_as_mss32hooked", false, With(kFresh, {{"mss32hooked.dll", "other"}}), Outcome::Stopped, {},
         "neither is Quayside's bridge"},
        {"bridge_as_mss32hooked", false, With(kFresh, {{"mss32hooked.dll", "bridge"}}), Outcome::Stopped, {},
         "mss32hooked.dll is Quayside's bridge"},
        {"bridge_without_the_game_library", false, With(kInstalled, {{"mss32hooked.dll", ""}}), Outcome::Stopped, {},
         "the game's own sound library, mss32hooked.dll, is missing"},
        {"no_sound_library", false, {{"soundgate.dll", "bridge"}}, Outcome::Stopped, {},
         "neither mss32.dll nor mss32hooked.dll"},
        {"bridge_missing_from_quayside", false, {{"mss32.dll", "game"}}, Outcome::Stopped, {},
         "soundgate.dll, is not beside quayside.exe"},
        {"shipped_bridge_not_quayside", false, With(kFresh, {{"soundgate.dll", "other"}}), Outcome::Stopped, {},
         "soundgate.dll beside quayside.exe is not Quayside's sound-library bridge"},
        {"folder_as_mss32", false, With(kFresh, {{"mss32.dll", "folder"}, {"mss32hooked.dll", "game"}}),
         Outcome::Stopped, {}, "mss32.dll is a folder"},
        {"damaged_mss32", false, With(kFresh, {{"mss32.dll", "text"}}), Outcome::Stopped, {},
         "mss32.dll is damaged (it is not a Windows library)"},
        {"no_program", false, kFresh, Outcome::Stopped, {}, "The game's program is not there", {}, false, false},
        {"mss32_in_use", false, kFresh, Outcome::Stopped, {}, "mss32.dll cannot be read: it is in use", {}, false, true,
         {"mss32.dll"}},
        {"uninstall_mss32hooked_in_use", true, kInstalled, Outcome::Stopped, {}, "mss32hooked.dll cannot be read",
         {}, false, true, {"mss32hooked.dll"}},
        // -install failing half-way
        {"rename_fails", false, kFresh, Outcome::Stopped, {}, "mss32.dll cannot be renamed to mss32hooked.dll: "
                                                              "Access is denied.", {1}},
        {"copy_fails_and_the_rename_is_undone", false, kFresh, Outcome::Stopped, {},
         "mss32hooked.dll was renamed back to mss32.dll", {2}},
        {"copy_fails_half_way", false, kFresh, Outcome::Stopped, {}, "renamed back", {2}, true},
        {"copy_and_undo_fail", false, kFresh, Outcome::Stopped, {{"soundgate.dll", "bridge"}, {"mss32hooked.dll", "game"}},
         "The game's own sound library is safe as mss32hooked.dll", {2, 3}},
        {"copy_fails_after_a_rename_by_hand", false, kRenamedByHand, Outcome::Stopped, {}, "cannot be copied in",
         {1}, true},
        {"update_copy_fails", false, With(kInstalled, {{"mss32.dll", "older-bridge"}}), Outcome::Stopped, {},
         "The installed bridge stays as it was", {2}, true},
        // -uninstall
        {"uninstall", true, kInstalled, Outcome::Done, {{"soundgate.dll", "bridge"}, {"mss32.dll", "game"}},
         "mss32.dll is the game's own sound library again"},
        {"uninstall_after_the_bridge_was_deleted", true, kRenamedByHand, Outcome::Done,
         {{"soundgate.dll", "bridge"}, {"mss32.dll", "game"}}, "is mss32.dll again"},
        {"uninstall_not_installed", true, kFresh, Outcome::NothingToDo, {}, "not installed"},
        {"uninstall_without_the_game_library", true, With(kInstalled, {{"mss32hooked.dll", ""}}), Outcome::Stopped, {},
         "would leave the game without one"},
        {"uninstall_with_another_library", true, With(kFresh, {{"mss32hooked.dll", "other"}}), Outcome::Stopped, {},
         "neither is Quayside's bridge"},
        {"uninstall_bridge_as_mss32hooked", true, With(kFresh, {{"mss32hooked.dll", "bridge"}}), Outcome::Done, kFresh,
         "mss32hooked.dll, a copy of Quayside's bridge, is deleted"},
        {"uninstall_rename_fails_and_is_undone", true, kInstalled, Outcome::Stopped, {},
         "mss32hooked.dll cannot be renamed to mss32.dll", {2}},
        {"uninstall_bridge_cannot_be_deleted", true, kInstalled, Outcome::Done,
         {{"soundgate.dll", "bridge"}, {"mss32.dll", "game"}, {"mss32.quayside-old", "bridge"}},
         "Quayside's bridge is left as mss32.quayside-old", {3}},
    };
}

class InstallFolders : public ::testing::TestWithParam<InstallCase> {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quayside_install_" + std::to_string(getpid())) / GetParam().name;
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        Fill(GetParam().before);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
        fs::remove(dir_.parent_path(), ignored);
    }
    void Fill(const Files& files) {
        for (const auto& [name, kind] : files)
            if (kind == "folder") fs::create_directories(dir_ / name / "inside");
            else std::ofstream(dir_ / name, std::ios::binary) << Contents(kind);
    }
    // Every entry of the folder: a file's contents, or "folder".
    std::map<std::string, std::string> Snapshot() const {
        std::map<std::string, std::string> entries;
        for (const auto& entry : fs::directory_iterator(dir_))
            entries[entry.path().filename().string()] = entry.is_directory() ? "folder" : FileText(entry.path());
        return entries;
    }
    std::map<std::string, std::string> Expected(const Files& files) const {
        std::map<std::string, std::string> entries;
        for (const auto& [name, kind] : files) entries[name] = kind == "folder" ? "folder" : Contents(kind);
        return entries;
    }
    InstallReport Run(bool uninstall, const std::set<int>& fail = {}, bool partial_copy = false) {
        TestFolder folder(dir_, fail, partial_copy, GetParam().in_use);
        InstallInput input;
        input.game_folder = &folder;
        input.launcher_folder = &folder;
        input.host_program = (dir_ / "gta-vc.exe").string();
        input.host_file_exists = GetParam().program;
        return uninstall ? RunUninstall(input) : RunInstall(input);
    }

    fs::path dir_;
};

TEST_P(InstallFolders, BecomeWhatTheCommandPromises) {
    const InstallCase& c = GetParam();
    const InstallReport report = Run(c.uninstall, c.fail, c.partial_copy);
    const std::string text = report.Text();
    EXPECT_EQ(report.outcome, c.outcome) << text;
    EXPECT_NE(text.find(c.piece), std::string::npos) << c.piece << "\n" << text;
    EXPECT_EQ(Snapshot(), Expected(c.after.empty() ? c.before : c.after)) << text;
    if (c.outcome == Outcome::Stopped && c.after.empty()) {
        EXPECT_EQ(report.summary, "Nothing was changed.");
        EXPECT_EQ(std::count_if(report.lines.begin(), report.lines.end(),
                                [](const std::string& line) { return line.rfind("Stopped: ", 0) == 0; }),
                  1)
            << "one message says why";
    }
}

INSTANTIATE_TEST_SUITE_P(States, InstallFolders, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<InstallCase>& info) { return info.param.name; });

class InstallRoundTrip : public InstallFolders {};

// Install, install again, uninstall: the folder is byte for byte as before.
TEST_P(InstallRoundTrip, LeavesTheGameFolderAsItWas) {
    const auto before = Snapshot();
    EXPECT_EQ(Run(false).outcome, Outcome::Done);
    const auto installed = Snapshot();
    EXPECT_EQ(Run(false).outcome, Outcome::NothingToDo);
    EXPECT_EQ(Snapshot(), installed);
    EXPECT_EQ(Run(true).outcome, Outcome::Done);
    EXPECT_EQ(Snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(States, InstallRoundTrip,
                         ::testing::Values(InstallCase{"round_trip_fresh", false, kFresh},
                                           InstallCase{"round_trip_with_plug_ins", false,
                                                       With(kFresh, {{"opbridge.asi", "text"}})}),
                         [](const ::testing::TestParamInfo<InstallCase>& info) { return info.param.name; });

TEST(InstallSwitches, AreFoundInAnyLetterCase) {
    EXPECT_TRUE(AsksForInstall({"-showconfig", "-INSTALL"}));
    EXPECT_FALSE(AsksForInstall({"-uninstall", "install"}));
    EXPECT_TRUE(AsksForUninstall({"-Uninstall"}));
    EXPECT_FALSE(AsksForUninstall({"-install"}));
}

}  // namespace
}  // namespace quayside
