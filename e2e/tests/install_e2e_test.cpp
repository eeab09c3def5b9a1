// quayside.exe -install and -uninstall under wine64, over the game folders a
// player has: a fresh one (the release archive unpacked into it), one
// installed already, one whose sound library was renamed by hand, one with
// another library as mss32hooked.dll, a read-only folder, a sound library in
// use, Quayside's bridge missing; what a copy of the bridge that broke off
// leaves (a cut mss32.dll, a cut copy under its own name), finished by
// -install or undone by -uninstall; install twice; install then uninstall. The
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
    if (kind == "half-bridge") {  // a copy of the bridge that broke off half-way
        const std::string bridge = Contents("bridge");
        return bridge.substr(0, bridge.size() / 2);
    }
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
    bool box_shot = false;              // a screenshot of the first box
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
        {"fresh", kFresh, {"-install"}, false, "", true},
        // A double click on quayside.exe in the unpacked folder: the launch
        // asks first; the driver's answer is no Yes and no No, so nothing starts.
        {"offer", kFresh, {""}, false, "", true},
        {"installed_already", kInstalled, {"-INSTALL"}},
        {"renamed_by_hand", With(kFresh, {{"mss32.dll", ""}, {"mss32hooked.dll", "game"}}), {"-install"}},
        {"another_library_as_mss32hooked", With(kFresh, {{"mss32hooked.dll", "other"}}), {"-install"}},
        {"read_only", kFresh, {"-install"}, true},
        {"in_use", kFresh, {"-install"}, false, "mss32.dll"},
        {"bridge_missing", With(kFresh, {{"soundgate.dll", ""}}), {"-install"}},
        {"twice", kFresh, {"-install", "-install"}},
        {"round_trip", kFresh, {"-install", "-uninstall"}},
        {"cut_copy", With(kFresh, {{"mss32.dll", "half-bridge"}, {"mss32hooked.dll", "game"}}), {"-install"}},
        {"cut_copy_undone", With(kFresh, {{"mss32.dll", "half-bridge"}, {"mss32hooked.dll", "game"}}), {"-uninstall"}},
        {"cut_copy_under_its_own_name",
         With(kFresh, {{"mss32.dll", ""}, {"mss32hooked.dll", "game"}, {"mss32.quayside-new", "half-bridge"}}),
         {"-install"}},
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
            for (e2e::DriverScenario& run : e2e::CommandRuns(f.name, dir, f.commands)) {
                if (!f.in_use.empty()) run.lock = dir / f.in_use;
                if (f.box_shot && run.name == f.name + "/1") run.box_shot = Work() / (f.name + "_box.bmp");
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
    // The box names the folder it changed, the one "Path" leads to.
    const std::string folder_line = "Game folder: \"" + e2e::WineSession::windows_path(Work() / "fresh") + "\".\r\n";
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), folder_line.size())), folder_line) << text;
    // The box as the player sees it, an artifact of the run.
    const auto shots = e2e::LinesOf(*logs_, "fresh/1", "boxshot");
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].at(2), "saved");
    EXPECT_TRUE(e2e::SaveArtifact(Work() / "fresh_box.bmp", "install_box.png"));
}

// The launch's question over the unpacked archive, as the player sees it.
TEST_F(InstallEndToEnd, ALaunchOverTheUnpackedArchiveAsksFirst) {
    const auto [caption, text] = Box("offer/1");
    EXPECT_EQ(caption, "Quayside");
    const std::string folder = e2e::WineSession::windows_path(Work() / "offer");
    EXPECT_EQ(text.rfind("Quayside's sound-library bridge is not installed in the game folder \"" + folder + "\"", 0),
              0u)
        << text;
    for (const char* piece : {"patch set", "38 script opcodes (opbridge.asi)", "traffic plug-in (streetflow.asi)",
                              "Yes: install it now", "No: start the game as it is", "Cancel: start nothing."})
        EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
    EXPECT_EQ(ExitOf("offer/1"), "2") << "a box closed without Yes or No cancels the launch";
    EXPECT_EQ(e2e::FolderFiles(Work() / "offer"), before_->at("offer")) << "nothing changed";
    EXPECT_TRUE(e2e::LinesOf(*logs_, "offer/1", "host").empty()) << "no game started";
    const auto shots = e2e::LinesOf(*logs_, "offer/1", "boxshot");
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].at(2), "saved");
    EXPECT_TRUE(e2e::SaveArtifact(Work() / "offer_box.bmp", "offer_box.png"));
}

TEST_F(InstallEndToEnd, ACutCopyOfTheBridgeIsFinishedOrUndone) {
    const auto [caption, text] = Box("cut_copy/1");
    EXPECT_EQ(text.rfind("Quayside is installed", 0), 0u) << text;
    EXPECT_NE(text.find("Done: mss32.dll, what a copy of Quayside's bridge that broke off left (the file is cut "
                        "short), is deleted."),
              std::string::npos)
        << text;
    EXPECT_EQ(ExitOf("cut_copy/1"), "0");
    EXPECT_EQ(e2e::FolderFiles(Work() / "cut_copy"), Expected("cut_copy", {{"mss32.dll", "bridge"}}));

    const auto [undo_caption, undone] = Box("cut_copy_undone/1");
    EXPECT_EQ(undone.rfind("Quayside's sound-library bridge is removed", 0), 0u) << undone;
    EXPECT_EQ(ExitOf("cut_copy_undone/1"), "0");
    EXPECT_EQ(e2e::FolderFiles(Work() / "cut_copy_undone"),
              Expected("cut_copy_undone", {{"mss32.dll", "game"}, {"mss32hooked.dll", ""}}));

    const auto [own_caption, own] = Box("cut_copy_under_its_own_name/1");
    EXPECT_NE(own.find("Done: mss32.quayside-new, a copy of the bridge left by an install that broke off, is "
                       "deleted."),
              std::string::npos)
        << own;
    EXPECT_EQ(e2e::FolderFiles(Work() / "cut_copy_under_its_own_name"),
              Expected("cut_copy_under_its_own_name", {{"mss32.dll", "bridge"}, {"mss32.quayside-new", ""}}));
}

// The system's calls behind -install, asked to put a file onto a name that
// is taken, with the game's sound library under that name: a call that
// replaced would destroy it. Each is refused, and every file is as it was;
// a free name is taken, so the calls are really made.
TEST(InstallFileCalls, NeverReplaceAFile) {
    const fs::path dir = Work() / "file_calls";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const Files files{{"mss32.dll", "bridge"}, {"mss32hooked.dll", "game"}, {"mss32.quayside-new", "bridge"}};
    for (const auto& [name, kind] : files) e2e::write_file(dir / name, Contents(kind));
    const auto before = e2e::FolderFiles(dir);
    const std::string bridge = e2e::WineSession::windows_path(dir / "mss32.dll");

    e2e::WineSession wine(e2e::default_prefix());
    e2e::WineRun run;
    run.program = e2e::wine_build_dir() / "e2e/quayside_folder_probe.exe";
    run.args = {e2e::WineSession::windows_path(dir), "move", "mss32.dll", "mss32hooked.dll",
                "move", "mss32.quayside-new", "mss32hooked.dll", "write", "mss32hooked.dll", bridge,
                "write", "free.dll", bridge};
    const e2e::WineResult result = wine.run(run);
    ASSERT_EQ(result.exit_code, 0) << result.output;
    const std::vector<std::string> steps = {"move\tmss32.dll\tmss32hooked.dll\t0\t",
                                            "move\tmss32.quayside-new\tmss32hooked.dll\t0\t",
                                            "write\tmss32hooked.dll\t" + bridge + "\t0\t",
                                            "write\tfree.dll\t" + bridge + "\t1\t"};
    for (const std::string& step : steps) EXPECT_NE(result.output.find(step), std::string::npos) << step << result.output;
    auto after = e2e::FolderFiles(dir);
    EXPECT_EQ(after.at("mss32hooked.dll"), Contents("game")) << "the game's sound library is gone";
    EXPECT_EQ(after.at("free.dll"), Contents("bridge"));
    after.erase("free.dll");
    EXPECT_EQ(after, before);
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
    ExpectStoppedAndUnchanged("another_library_as_mss32hooked",
                              "mss32hooked.dll is not the game's own sound library: it lacks 88 of the 88 sound "
                              "functions");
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
