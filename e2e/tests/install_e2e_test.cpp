// quayside.exe -install and -uninstall under wine64, over the game folders a
// player has: a fresh one (the release archive unpacked into it), one
// installed already, one whose sound library was renamed by hand, one with
// another library as mss32hooked.dll, a read-only folder, a sound library in
// use, Quayside's bridge missing; install twice; install then uninstall. The
// bridge is the release layout's soundgate.dll; the game's own sound library
// is the stand-in one. What each folder holds afterwards is compared byte for
// byte, and the box tells what was done.
#include <gtest/gtest.h>

#include <map>

#include "e2e/launcher_run.hpp"
#include "e2e/runner.hpp"

namespace {

namespace fs = e2e::fs;
using e2e::ReadText;

const fs::path kRelease = QUAYSIDE_E2E_RELEASE_DIR;

const fs::path& Work() {
    static const fs::path work = e2e::native_build_dir() / "e2e" / "work" / "install";
    return work;
}

std::string Contents(const std::string& kind) {
    if (kind == "bridge") return ReadText(kRelease / "dist/soundgate.dll");
    if (kind == "game") return ReadText(kRelease / "standin/mss32hooked/mss32hooked.dll");
    if (kind == "other") return ReadText(kRelease / "standin/vcversion/partial/version_release6.dll");
    if (kind == "opbridge") return ReadText(kRelease / "dist/opbridge.asi");
    if (kind == "streetflow") return ReadText(kRelease / "dist/streetflow.asi");
    ADD_FAILURE() << kind;
    return {};
}

using Files = std::map<std::string, std::string>;  // name -> kind; "" takes the name away

// A folder that even root cannot change: the immutable attribute.
void SetReadOnly(const fs::path& dir, bool read_only) {
    e2e::run_program({"/usr/bin/chattr", read_only ? "+i" : "-i", dir.string()}, {"PATH=/usr/bin:/bin"},
                     std::chrono::seconds(20));
}

struct Folder {
    std::string name;
    Files files;
    std::vector<std::string> commands;  // one run of the launcher each, in order
    bool read_only = false;
    std::string in_use = "";            // a file held open, unshared, while the launcher runs
};

// The release archive unpacked into a game folder.
const Files kFresh{{"soundgate.dll", "bridge"}, {"opbridge.asi", "opbridge"}, {"streetflow.asi", "streetflow"},
                   {"mss32.dll", "game"}};

Files With(Files files, const Files& changes) {
    for (const auto& [name, kind] : changes)
        if (kind.empty()) files.erase(name);
        else files[name] = kind;
    return files;
}

const Files kInstalled = With(kFresh, {{"mss32.dll", "bridge"}, {"mss32hooked.dll", "game"}});

std::vector<Folder> Folders() {
    return {
        {"fresh", kFresh, {"-install"}},
        {"installed_already", kInstalled, {"-INSTALL"}},
        {"renamed_by_hand", With(kFresh, {{"mss32.dll", ""}, {"mss32hooked.dll", "game"}}), {"-install"}},
        {"another_library_as_mss32hooked", With(kFresh, {{"mss32hooked.dll", "other"}}), {"-install"}},
        {"read_only", kFresh, {"-install"}, true},
        {"in_use", kFresh, {"-install"}, false, "mss32.dll"},
        {"bridge_missing", With(kFresh, {{"soundgate.dll", ""}}), {"-install"}},
        {"twice", kFresh, {"-install", "-install"}},
        {"round_trip", kFresh, {"-install", "-uninstall"}},
    };
}

class InstallEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const Folder& f : Folders()) SetReadOnly(Work() / f.name, false);  // left by a run that broke off
        fs::remove_all(Work());
        std::vector<e2e::DriverScenario> runs;
        for (const Folder& f : Folders()) {
            const fs::path dir = Work() / f.name;
            e2e::PrepareGameFolder({dir, standin::Variant::US10, true, ReadText(e2e::source_dir() / "launcher/quayside.ini")});
            for (const auto& [name, kind] : f.files) e2e::write_file(dir / name, Contents(kind));
            (*before_)[f.name] = e2e::FolderFiles(dir);
            for (std::size_t i = 0; i < f.commands.size(); ++i) {
                e2e::DriverScenario run;
                run.name = f.name + "/" + std::to_string(i + 1);
                run.dir = dir;
                run.args = f.commands[i];
                run.dump = false;
                if (!f.in_use.empty()) run.lock = dir / f.in_use;
                runs.push_back(run);
            }
            if (f.read_only) SetReadOnly(dir, true);
        }
        e2e::WineSession wine(e2e::default_prefix());
        e2e::WineResult result;
        *logs_ = e2e::RunDriver(wine, runs, Work() / "driver", &result);
        *driver_output_ = result.output + " exit " + std::to_string(result.exit_code);
        for (const Folder& f : Folders())
            if (f.read_only) SetReadOnly(Work() / f.name, false);
    }

    // The box of one run: caption and text.
    static std::pair<std::string, std::string> Box(const std::string& run) {
        const auto boxes = e2e::LinesOf(*logs_, run, "box");
        EXPECT_EQ(boxes.size(), 1u) << run << *driver_output_;
        if (boxes.empty() || boxes[0].size() < 3) return {};
        return {boxes[0][1], boxes[0][2]};
    }
    static std::string ExitOf(const std::string& run) {
        const auto exits = e2e::LinesOf(*logs_, run, "exit");
        return exits.empty() ? "none" : exits[0].at(1);
    }
    static std::map<std::string, std::string> Expected(const std::string& folder, const Files& changes) {
        std::map<std::string, std::string> files = (*before_)[folder];
        for (const auto& [name, kind] : changes)
            if (kind.empty()) files.erase(name);
            else files[name] = Contents(kind);
        return files;
    }
    // A run that stopped: its box says why, and the folder is as it was.
    static void ExpectStoppedAndUnchanged(const std::string& folder, const std::string& why) {
        const auto [caption, text] = Box(folder + "/1");
        EXPECT_EQ(caption, "Quayside install");
        EXPECT_EQ(text.rfind("Nothing was changed.\r\nStopped: ", 0), 0u) << text;
        EXPECT_NE(text.find(why), std::string::npos) << why << "\n" << text;
        EXPECT_EQ(ExitOf(folder + "/1"), "1");
        EXPECT_EQ(e2e::FolderFiles(Work() / folder), (*before_)[folder]) << folder;
    }

    static e2e::DriverLog* logs_;
    static std::map<std::string, std::map<std::string, std::string>>* before_;
    static std::string* driver_output_;
};

e2e::DriverLog* InstallEndToEnd::logs_ = new e2e::DriverLog();
std::map<std::string, std::map<std::string, std::string>>* InstallEndToEnd::before_ =
    new std::map<std::string, std::map<std::string, std::string>>();
std::string* InstallEndToEnd::driver_output_ = new std::string();

TEST_F(InstallEndToEnd, AFreshFolderIsInstalled) {
    const auto [caption, text] = Box("fresh/1");
    EXPECT_EQ(caption, "Quayside install");
    EXPECT_EQ(text.rfind("Quayside is installed", 0), 0u) << text;
    EXPECT_NE(text.find("Done: mss32.dll, the game's own sound library, is now mss32hooked.dll."), std::string::npos);
    EXPECT_NE(text.find("Done: Quayside's sound-library bridge, soundgate.dll, is copied in as mss32.dll."),
              std::string::npos);
    EXPECT_EQ(ExitOf("fresh/1"), "0");
    EXPECT_EQ(e2e::FolderFiles(Work() / "fresh"), Expected("fresh", {{"mss32.dll", "bridge"}, {"mss32hooked.dll", "game"}}));
    EXPECT_TRUE(e2e::LinesOf(*logs_, "fresh/1", "window").empty()) << "-install shows no launcher window";
}

TEST_F(InstallEndToEnd, AnInstalledFolderIsLeftAsItIs) {
    const auto [caption, text] = Box("installed_already/1");
    EXPECT_EQ(text.rfind("Nothing to do: Quayside's sound-library bridge is installed already.", 0), 0u) << text;
    EXPECT_EQ(ExitOf("installed_already/1"), "0");
    EXPECT_EQ(e2e::FolderFiles(Work() / "installed_already"), (*before_)["installed_already"]);
}

TEST_F(InstallEndToEnd, ALibraryRenamedByHandGetsTheBridgeBeside) {
    const auto [caption, text] = Box("renamed_by_hand/1");
    EXPECT_EQ(text.rfind("Quayside is installed", 0), 0u) << text;
    EXPECT_EQ(e2e::FolderFiles(Work() / "renamed_by_hand"), Expected("renamed_by_hand", {{"mss32.dll", "bridge"}}));
}

TEST_F(InstallEndToEnd, AFolderItCannotInstallIntoStaysAsItWas) {
    ExpectStoppedAndUnchanged("another_library_as_mss32hooked", "neither is Quayside's bridge");
    ExpectStoppedAndUnchanged("read_only", "mss32.dll cannot be renamed to mss32hooked.dll: ");
    ExpectStoppedAndUnchanged("in_use", "mss32.dll cannot be read: it is in use");
    ExpectStoppedAndUnchanged("bridge_missing", "soundgate.dll, is not beside quayside.exe");
}

TEST_F(InstallEndToEnd, ASecondInstallChangesNothing) {
    EXPECT_EQ(Box("twice/1").second.rfind("Quayside is installed", 0), 0u);
    EXPECT_EQ(Box("twice/2").second.rfind("Nothing to do: ", 0), 0u) << Box("twice/2").second;
    EXPECT_EQ(ExitOf("twice/2"), "0");
    EXPECT_EQ(e2e::FolderFiles(Work() / "twice"), Expected("twice", {{"mss32.dll", "bridge"}, {"mss32hooked.dll", "game"}}));
}

TEST_F(InstallEndToEnd, UninstallPutsTheGamesFilesBackByteForByte) {
    EXPECT_EQ(Box("round_trip/1").second.rfind("Quayside is installed", 0), 0u);
    const auto [caption, text] = Box("round_trip/2");
    EXPECT_EQ(caption, "Quayside uninstall");
    EXPECT_EQ(text.rfind("Quayside's sound-library bridge is removed: mss32.dll is the game's own sound library "
                         "again.", 0),
              0u)
        << text;
    EXPECT_EQ(ExitOf("round_trip/2"), "0");
    EXPECT_EQ(e2e::FolderFiles(Work() / "round_trip"), (*before_)["round_trip"]);
}

}  // namespace
