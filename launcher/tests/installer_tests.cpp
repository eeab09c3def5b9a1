// -install and -uninstall over game folders made by the test, with the
// release build's bridge and the stand-in sound library as the game's own:
// what each folder state becomes, byte for byte; what a change that fails
// half-way leaves (the folder as it was, or a report that says what the
// folder holds and the one thing to do); what a crash in the middle of a
// command leaves, and the next run finishing or undoing it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "launcher/setup/Installer.hpp"
#include "launcher/tests/disk_folder.hpp"

namespace quayside {
namespace {

namespace fs = std::filesystem;

// Runs the install and uninstall commands against real folders under the system's temp directory
// and compares the result byte for byte. A state is described by a Files map of file names to
// kinds of contents; Contents turns a kind into bytes, Fill writes them and Snapshot reads the
// folder back. TestFolder stands between the command and the disk, numbers the changes the command
// asks for, and can refuse or break off at a chosen number. The case tables rely on those numbers,
// so a new order of the commands' renames, copies and deletes moves the expected failures with it.
const fs::path kRelease = QUAYSIDE_RELEASE_BUILD;

using test::FileText;

// A bridge whose version resource says `version` ("3.1.0.0"): the fixed
// part's file version, after its signature 0xFEEF04BD, rewritten.
std::string WithVersion(std::string bytes, const std::string& version) {
    const std::string signature("\xBD\x04\xEF\xFE", 4);
    const std::size_t at = bytes.find(signature);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no version resource";
        return bytes;
    }
    unsigned parts[4] = {};
    std::sscanf(version.c_str(), "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]);
    const std::uint32_t high = parts[0] << 16 | parts[1], low = parts[2] << 16 | parts[3];
    for (int i = 0; i < 4; ++i) {
        bytes[at + 8 + i] = static_cast<char>(high >> (8 * i));
        bytes[at + 12 + i] = static_cast<char>(low >> (8 * i));
    }
    return bytes;
}

// The contents a test puts in a folder, by name.
std::string Contents(const std::string& kind) {
    if (kind == "bridge") return FileText(kRelease / "soundgate/mss32.dll");
    if (kind == "game") return FileText(kRelease / "standin/mss32hooked/mss32hooked.dll");
    if (kind == "other") return FileText(kRelease / "standin/vcversion/vcversion.dll");  // another mod's library
    if (kind == "text") return "not a library\r\n";
    if (kind == "empty") return "";
    if (kind == "zeros") return std::string(Contents("bridge").size(), '\0');  // what a power cut can leave
    if (kind == "half-bridge") {  // a copy of the bridge stopped half-way
        const std::string bridge = Contents("bridge");
        return bridge.substr(0, bridge.size() / 2);
    }
    // XOR with 0x55, which is not 0, is certain to change the byte, and the length stays the same,
    // so a comparison of sizes would miss the difference.
    if (kind == "older-bridge") {  // the bridge of another build: one byte of its code differs
        std::string bytes = Contents("bridge");
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
        return bytes;
    }
    if (kind.rfind("bridge@", 0) == 0) return WithVersion(Contents("bridge"), kind.substr(7));
    // A misspelt kind in a case table fails the test here, where an empty file would otherwise
    // quietly take its place. The empty kind is not known here either; With uses it to drop a
    // file.
    ADD_FAILURE() << "no contents " << kind;
    return {};
}

// What the test stops a command at: a crash or a power cut in the middle of it.
struct PowerCut {};

// A folder on disk; the changes numbered in `fail` (1 for the first) fail.
// With `partial_copy`, a failing write leaves the first half of its bytes
// behind. At change `crash_at` the command breaks off as a crash would
// (a write half-way). It never replaces a file, as the system's calls are
// asked not to, and a command that even asks it to fails the test.
class TestFolder : public test::DiskFolderOf<InstallFolder> {
public:
    // With the default crash_at of 0 the command does not break off, since the counter is raised
    // before it is compared and so starts at 1. The counter belongs to the object, and therefore
    // each command needs a TestFolder of its own for its changes to be numbered from 1.
    TestFolder(fs::path dir, std::set<int> fail, bool partial_copy, std::set<std::string> in_use, int crash_at = 0)
        : DiskFolderOf(std::move(dir)), fail_(std::move(fail)), partial_copy_(partial_copy),
          in_use_(std::move(in_use)), crash_at_(crash_at) {}

    std::optional<std::vector<std::uint8_t>> ReadFile(const std::string& name) override {
        if (in_use_.count(name)) return std::nullopt;
        return DiskFolderOf::ReadFile(name);
    }
    // The order of the checks matters for the case tables. A taken target is refused before it is
    // counted, while a move of an in-use file does use up a number. fs::rename would replace an
    // existing target file, which is why Taken has to come first.
    bool Move(const std::string& from, const std::string& to) override {
        if (Taken(to)) return Refuse("The file exists.");
        if (!Allowed()) return false;
        if (in_use_.count(from)) return Refuse("The file is in use.");
        std::error_code error;
        fs::rename(dir_ / from, dir_ / to, error);
        return !error || Refuse(error.message());
    }
    // A break leaves the first half of the bytes through the callback before Allowed throws. An
    // ordinary refusal leaves them only with partial_copy, and then the command gets false and has
    // the chance to tidy up, which it does not get after a break.
    bool WriteNew(const std::string& name, const std::vector<std::uint8_t>& bytes) override {
        if (Taken(name)) return Refuse("The file exists.");
        if (!Allowed([&] { Write(name, bytes, bytes.size() / 2); })) {
            if (partial_copy_) Write(name, bytes, bytes.size() / 2);
            return false;
        }
        Write(name, bytes, bytes.size());
        return true;
    }
    bool Remove(const std::string& name) override {
        if (!Allowed()) return false;
        return fs::remove(dir_ / name);
    }
    std::string LastError() override { return last_error_; }

private:
    // Counts the change; false when it is to fail. At the crash, `half_done`
    // runs and the command breaks off.
    bool Allowed(const std::function<void()>& half_done = {}) {
        // The break is tested before fail, so a number named in both breaks off. In a fresh
        // install number 1 is the rename to mss32hooked.dll, 2 the write of mss32.quayside-new and
        // 3 its rename to mss32.dll; crash_at 3 therefore leaves the finished copy under its
        // temporary name.
        if (++changes_ == crash_at_) {
            if (half_done) half_done();
            // PowerCut has no base class, so a handler for std::exception inside a command would
            // not catch it, and no undo step that relies on such a handler can run, as in a real
            // crash.
            throw PowerCut{};
        }
        if (!fail_.count(changes_)) return true;
        return Refuse("Access is denied.");
    }
    bool Taken(const std::string& name) {
        const bool taken = fs::exists(dir_ / name);
        if (taken) ADD_FAILURE() << "asked to put a file onto the taken name " << name;
        return taken;
    }
    void Write(const std::string& name, const std::vector<std::uint8_t>& bytes, std::size_t count) {
        // The stream is a temporary and closes at the end of this statement, so the bytes are in
        // the file before a caller throws PowerCut or a test takes its Snapshot.
        std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                            static_cast<std::streamsize>(count));
    }
    bool Refuse(const std::string& why) {
        last_error_ = why;
        return false;
    }

    std::set<int> fail_;
    bool partial_copy_;
    std::set<std::string> in_use_;  // cannot be read, moved or removed
    int crash_at_;
    int changes_ = 0;
    std::string last_error_;
};

using Files = std::map<std::string, std::string>;  // name -> kind of contents ("folder" for a folder)
using Outcome = InstallReport::Outcome;

// The tables fill these fields by position, so their order is part of the rows: a new field
// belongs at the end, with a default. An empty after stands for an unchanged folder, which means
// that no case can expect a folder left empty.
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

// In a fresh folder mss32.dll is the game's library. Installing moves that library to
// mss32hooked.dll and puts the bridge in its place, and kRenamedByHand is the state between the
// two steps, on which several of the interrupted states are built.
const Files kFresh{{"soundgate.dll", "bridge"}, {"mss32.dll", "game"}};
const Files kInstalled{{"soundgate.dll", "bridge"}, {"mss32.dll", "bridge"}, {"mss32hooked.dll", "game"}};
const Files kRenamedByHand{{"soundgate.dll", "bridge"}, {"mss32hooked.dll", "game"}};

// An empty kind drops the file, another kind adds or replaces it. The map is taken by value, so
// the shared constants stay as they are. Dropping mss32hooked.dll from kInstalled this way leaves
// soundgate.dll and mss32.dll, both the bridge.
Files With(Files files, const Files& changes) {
    for (const auto& [name, kind] : changes)
        if (kind.empty()) files.erase(name);
        else files[name] = kind;
    return files;
}

const Files kUninstalled{{"soundgate.dll", "bridge"}, {"mss32.dll", "game"}};

std::vector<InstallCase> Cases() {
    // Versions of the bridge beside quayside.exe and of an installed one.
    const Files kShipped31{{"soundgate.dll", "bridge@3.1.0.0"}, {"mss32hooked.dll", "game"}};
    // The numbers in fail follow the order of the changes. An update sets mss32.dll aside as
    // mss32.quayside-old (1) and writes the new copy (2); in its row {2, 3} number 3 is the undo
    // of the first step, so the old bridge stays set aside. An uninstall sets the bridge aside
    // (1), renames mss32hooked.dll back (2) and deletes the bridge (3): a failure at 3 alone is
    // still Done, while {2, 3} fails the rename and its undo.
    return {
        // -install
        {"fresh", false, kFresh, Outcome::Done, kInstalled, "Done: mss32.dll, the game's own sound library, is now "
                                                              "mss32hooked.dll."},
        {"installed_already", false, kInstalled, Outcome::NothingToDo, {}, "installed already"},
        {"renamed_by_hand", false, kRenamedByHand, Outcome::Done, kInstalled, "is copied in as mss32.dll"},
        {"older_bridge_installed", false, With(kInstalled, {{"mss32.dll", "older-bridge"}}), Outcome::Done,
         kInstalled, "brought up to date"},
        {"older_version_installed", false, With(kShipped31, {{"mss32.dll", "bridge@3.0.10.0"}}), Outcome::Done,
         With(kShipped31, {{"mss32.dll", "bridge@3.1.0.0"}}),
         "Done: mss32.dll, Quayside's bridge of version 3.0.10.0, is replaced by the soundgate.dll beside "
         "quayside.exe, version 3.1.0.0."},
        {"newer_version_installed", false, With(kShipped31, {{"mss32.dll", "bridge@3.10.0.0"}}), Outcome::Stopped, {},
         "mss32.dll is Quayside's bridge of version 3.10.0.0, newer than the soundgate.dll beside quayside.exe "
         "(version 3.1.0.0): the newer one is kept."},
        {"another_library_as_mss32hooked", false, With(kFresh, {{"mss32hooked.dll", "other"}}), Outcome::Stopped, {},
         "mss32hooked.dll is not the game's own sound library: it lacks 88 of the 88 sound functions"},
        {"another_library_as_mss32", false, With(kFresh, {{"mss32.dll", "other"}}), Outcome::Stopped, {},
         "mss32.dll is not the game's own sound library: it lacks 88 of the 88 sound functions"},
        {"two_game_libraries", false, With(kFresh, {{"mss32hooked.dll", "game"}}), Outcome::Stopped, {},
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
        // -install over what a break in an earlier run left
        {"cut_copy_as_mss32", false, With(kRenamedByHand, {{"mss32.dll", "half-bridge"}}), Outcome::Done, kInstalled,
         "Done: mss32.dll, what a copy of Quayside's bridge that broke off left (the file is cut short), is deleted."},
        {"empty_mss32", false, With(kRenamedByHand, {{"mss32.dll", "empty"}}), Outcome::Done, kInstalled,
         "(the file is empty), is deleted"},
        {"zero_filled_mss32", false, With(kRenamedByHand, {{"mss32.dll", "zeros"}}), Outcome::Done, kInstalled,
         "(it is not a Windows library), is deleted"},
        {"damaged_mss32_not_a_copy", false, With(kRenamedByHand, {{"mss32.dll", "text"}}), Outcome::Stopped, {},
         "The game's own sound library is safe as mss32hooked.dll: move mss32.dll out of the game folder, then run "
         "quayside.exe -install again."},
        {"leftover_copy", false, With(kRenamedByHand, {{"mss32.quayside-new", "half-bridge"}}), Outcome::Done,
         kInstalled, "Done: mss32.quayside-new, a copy of the bridge left by an install that broke off, is deleted."},
        {"leftover_bridge_set_aside", false, With(kRenamedByHand, {{"mss32.quayside-old", "older-bridge"}}),
         Outcome::Done, kInstalled, "Done: mss32.quayside-old, Quayside's bridge left by an earlier run"},
        {"leftover_set_aside_beside_the_new_bridge", false, With(kInstalled, {{"mss32.quayside-old", "older-bridge"}}),
         Outcome::Done, kInstalled, "mss32.quayside-old, Quayside's bridge left by an earlier run"},
        {"set_aside_name_taken", false, With(kInstalled, {{"mss32.dll", "older-bridge"}, {"mss32.quayside-old", "text"}}),
         Outcome::Stopped, {}, "mss32.quayside-old is in the game folder and is not Quayside's bridge"},
        // -install failing half-way
        {"rename_fails", false, kFresh, Outcome::Stopped, {}, "mss32.dll cannot be renamed to mss32hooked.dll: "
                                                              "Access is denied.", {1}},
        {"copy_fails_and_the_rename_is_undone", false, kFresh, Outcome::Stopped, {},
         "mss32hooked.dll was renamed back to mss32.dll", {2}},
        {"copy_fails_half_way", false, kFresh, Outcome::Stopped, {}, "renamed back", {2}, true},
        {"rename_of_the_copy_fails", false, kFresh, Outcome::Stopped, {},
         "cannot be renamed from mss32.quayside-new to mss32.dll", {3}},
        {"copy_and_undo_fail", false, kFresh, Outcome::Stopped, {{"soundgate.dll", "bridge"}, {"mss32hooked.dll", "game"}},
         "To do: run quayside.exe -install again once that is mended", {2, 3}},
        {"copy_fails_after_a_rename_by_hand", false, kRenamedByHand, Outcome::Stopped, {}, "cannot be copied in",
         {1}, true},
        {"update_copy_fails", false, With(kInstalled, {{"mss32.dll", "older-bridge"}}), Outcome::Stopped, {},
         "The installed bridge stays as it was", {2}, true},
        {"update_copy_and_undo_fail", false, With(kInstalled, {{"mss32.dll", "older-bridge"}}), Outcome::Stopped,
         With(kRenamedByHand, {{"mss32.quayside-old", "older-bridge"}}),
         "To do: run quayside.exe -install again once that is mended", {2, 3}},
        // -uninstall
        {"uninstall", true, kInstalled, Outcome::Done, kUninstalled, "mss32.dll is the game's own sound library again"},
        {"uninstall_after_the_bridge_was_deleted", true, kRenamedByHand, Outcome::Done, kUninstalled,
         "is mss32.dll again"},
        {"uninstall_not_installed", true, kFresh, Outcome::NothingToDo, {}, "not installed"},
        {"uninstall_without_the_game_library", true, With(kInstalled, {{"mss32hooked.dll", ""}}), Outcome::Stopped, {},
         "would leave the game without one"},
        {"uninstall_with_another_library", true, With(kFresh, {{"mss32hooked.dll", "other"}}), Outcome::Stopped, {},
         "mss32hooked.dll is not the game's own sound library: it lacks 88 of the 88 sound functions"},
        {"uninstall_another_library_alone", true, With(kFresh, {{"mss32.dll", "other"}}), Outcome::NothingToDo, {},
         "Nothing to do: Quayside's bridge is not installed; mss32.dll is not Quayside's file (it lacks 88 of the "
         "88 sound functions"},
        {"uninstall_bridge_as_mss32hooked", true, With(kFresh, {{"mss32hooked.dll", "bridge"}}), Outcome::Done, kFresh,
         "mss32hooked.dll, a copy of Quayside's bridge, is deleted"},
        {"uninstall_cut_copy_as_mss32", true, With(kRenamedByHand, {{"mss32.dll", "half-bridge"}}), Outcome::Done,
         kUninstalled, "Done: mss32hooked.dll, the game's own sound library, is mss32.dll again."},
        {"uninstall_leftover_bridge_set_aside", true, With(kUninstalled, {{"mss32.quayside-old", "bridge"}}),
         Outcome::Done, kUninstalled, "mss32.quayside-old, Quayside's bridge left by an earlier run"},
        {"uninstall_rename_fails_and_is_undone", true, kInstalled, Outcome::Stopped, {},
         "mss32hooked.dll cannot be renamed to mss32.dll", {2}},
        {"uninstall_rename_and_undo_fail", true, kInstalled, Outcome::Stopped,
         With(kRenamedByHand, {{"mss32.quayside-old", "bridge"}}),
         "To do: run quayside.exe -uninstall again once that is mended", {2, 3}},
        {"uninstall_bridge_cannot_be_deleted", true, kInstalled, Outcome::Done,
         With(kUninstalled, {{"mss32.quayside-old", "bridge"}}), "Quayside's bridge is left as mss32.quayside-old", {3}},
    };
}

// A game folder on disk for each case, named after it.
template <typename Case>
class FolderTest : public ::testing::TestWithParam<Case> {
protected:
    // The process id keeps test programs that run at the same time apart, and the case name keeps
    // their cases apart. Whatever an aborted run left under the same path is cleared first,
    // because Snapshot would count it as part of the folder.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quayside_install_" + std::to_string(getpid())) / this->GetParam().name;
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        Fill(this->GetParam().before);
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
        // Reads the top level and does not descend into a folder. Keeping whole contents by name
        // makes one map comparison find changed bytes, absent files and files left behind.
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
    InstallReport Run(bool uninstall, const std::set<int>& fail = {}, bool partial_copy = false, int crash_at = 0,
                      const std::set<std::string>& in_use = {}, bool program = true) {
        // A new TestFolder for each command starts the numbering of changes at 1 again. The same
        // folder serves as game folder and launcher folder, so soundgate.dll lies beside mss32.dll
        // and shows up in Snapshot.
        TestFolder folder(dir_, fail, partial_copy, in_use, crash_at);
        InstallInput input;
        input.game_folder = &folder;
        input.launcher_folder = &folder;
        input.host_program = (dir_ / "gta-vc.exe").string();
        // The program's presence is passed as a flag and no gta-vc.exe is written, which is why it
        // does not appear in the case tables.
        input.host_file_exists = program;
        return uninstall ? RunUninstall(input) : RunInstall(input);
    }

    fs::path dir_;
};

class InstallFolders : public FolderTest<InstallCase> {};

TEST_P(InstallFolders, BecomeWhatTheCommandPromises) {
    const InstallCase& c = GetParam();
    const auto before = Snapshot();
    const InstallReport report = Run(c.uninstall, c.fail, c.partial_copy, 0, c.in_use, c.program);
    const std::string text = report.Text();
    EXPECT_EQ(report.outcome, c.outcome) << text;
    EXPECT_NE(text.find(c.piece), std::string::npos) << c.piece << "\n" << text;
    EXPECT_EQ(Snapshot(), Expected(c.after.empty() ? c.before : c.after)) << text;
    ASSERT_FALSE(report.lines.empty()) << text;
    EXPECT_EQ(report.lines.back(), "Game folder: \"" + dir_.string() + "\".");
    if (Snapshot() != before) {
        EXPECT_NE(report.summary, "Nothing was changed.") << text;
    }
    // Stopped with no after map covers both refusals before the first change and failures that
    // were undone. Either way exactly one line may give a reason for stopping, so a failed step
    // and its undo do not each announce one.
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

// A suite of its own, so that the round-trip rows go through its test alone and not through
// BecomeWhatTheCommandPromises, whose outcome and piece they leave unset.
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

// A command that breaks off at one of its changes (a crash or a power cut;
// a write stops half-way), then the next run over what it left.
struct CrashCase {
    std::string name;
    bool uninstall;
    Files before;
    int crash_at;
    Files left;           // what the break leaves
    bool then_uninstall;  // the next run
    Files after;
};

void PrintTo(const CrashCase& c, std::ostream* out) { *out << c.name; }

class Crashes : public FolderTest<CrashCase> {};

std::vector<CrashCase> CrashCases() {
    // half_copy is an install broken off at change 2, with the game library already renamed and
    // the copy half written. set_aside is an uninstall broken off at change 2, with the bridge
    // moved away and the game library not yet renamed back. Neither has an mss32.dll, and the rows
    // continue both by an install as well as by an uninstall.
    const Files half_copy = With(kRenamedByHand, {{"mss32.quayside-new", "half-bridge"}});
    const Files set_aside = With(kRenamedByHand, {{"mss32.quayside-old", "bridge"}});
    return {
        {"install_breaks_in_the_copy", false, kFresh, 2, half_copy, false, kInstalled},
        {"install_breaks_in_the_copy_then_uninstall", false, kFresh, 2, half_copy, true, kUninstalled},
        {"install_breaks_before_the_rename", false, kFresh, 3, With(kRenamedByHand, {{"mss32.quayside-new", "bridge"}}),
         false, kInstalled},
        {"update_breaks_in_the_copy", false, With(kInstalled, {{"mss32.dll", "older-bridge"}}), 2,
         With(half_copy, {{"mss32.quayside-old", "older-bridge"}}), false, kInstalled},
        {"uninstall_breaks_after_the_set_aside", true, kInstalled, 2, set_aside, true, kUninstalled},
        {"uninstall_breaks_after_the_set_aside_then_install", true, kInstalled, 2, set_aside, false, kInstalled},
        {"uninstall_breaks_before_the_delete", true, kInstalled, 3, With(kUninstalled, {{"mss32.quayside-old", "bridge"}}),
         true, kUninstalled},
    };
}

// The state after the break is checked before the next run, so a changed order of steps is seen as
// a wrong case and not as a failed recovery. The next run goes without faults and has to report
// Done, since there is work left in all of these states.
TEST_P(Crashes, LeaveAStateTheNextRunFinishes) {
    const CrashCase& c = GetParam();
    EXPECT_THROW(Run(c.uninstall, {}, false, c.crash_at), PowerCut);
    EXPECT_EQ(Snapshot(), Expected(c.left)) << "the break is not where the case says";
    const InstallReport next = Run(c.then_uninstall);
    EXPECT_EQ(next.outcome, Outcome::Done) << next.Text();
    EXPECT_EQ(Snapshot(), Expected(c.after)) << next.Text();
}

INSTANTIATE_TEST_SUITE_P(Breaks, Crashes, ::testing::ValuesIn(CrashCases()),
                         [](const ::testing::TestParamInfo<CrashCase>& info) { return info.param.name; });

// A game folder whose path leaves room for mss32.dll but not for the name a
// bridge is set aside under: -uninstall could not work there, so -install
// is refused, and nothing says a file that is there is missing.
TEST(InstallPaths, AFolderTooLongForTheSetAsideNameIsRefused) {
    const fs::path top = fs::temp_directory_path() / ("quayside_install_long_" + std::to_string(getpid()));
    // Each appended name adds its own length and one separator, and the last one is shortened so
    // that the path ends at exactly 245 characters. With a separator and mss32.dll that makes 255,
    // with mss32.quayside-old 264. The limit of 240 in the message gives 240 + 1 + 18 = 259, which
    // with the closing zero just fills Windows' classic 260 characters.
    fs::path dir = top;
    while (dir.string().size() < 245) dir /= std::string(std::min<std::size_t>(60, 245 - dir.string().size() - 1), 'd');
    ASSERT_EQ(dir.string().size(), 245u);
    fs::create_directories(dir);
    for (const auto& [name, kind] : kFresh) std::ofstream(dir / name, std::ios::binary) << Contents(kind);
    for (bool uninstall : {false, true}) {
        TestFolder folder(dir, {}, false, {});
        InstallInput input{&folder, &folder, (dir / "gta-vc.exe").string(), true};
        const InstallReport report = uninstall ? RunUninstall(input) : RunInstall(input);
        EXPECT_EQ(report.outcome, Outcome::Stopped) << report.Text();
        EXPECT_EQ(report.summary, "Nothing was changed.");
        EXPECT_NE(report.Text().find("Stopped: The game folder's path is too long: 245 characters, and the names "
                                     "-install and -uninstall give files there (mss32.quayside-old) need it to be "
                                     "at most 240."),
                  std::string::npos)
            << report.Text();
    }
    EXPECT_EQ(FileText(dir / "mss32.dll"), Contents("game"));
    EXPECT_FALSE(fs::exists(dir / "mss32hooked.dll"));
    std::error_code ignored;
    fs::remove_all(top, ignored);
}

// What a launch offers over each folder state: the install or the update only
// where -install changes the folder without stopping; nothing where the
// bridge is current or -install would stop.
struct OfferCase {
    std::string name;
    Files before;  // the game folder, soundgate.dll (beside quayside.exe) included
    InstallOffer::Kind offer = InstallOffer::Kind::None;
    std::string installed_version = "", shipped_version = "";
    bool program = true;
    std::set<std::string> in_use = {};
};

void PrintTo(const OfferCase& c, std::ostream* out) { *out << c.name; }

std::vector<OfferCase> OfferCases() {
    using Kind = InstallOffer::Kind;
    const Files kShipped31{{"soundgate.dll", "bridge@3.1.0.0"}, {"mss32hooked.dll", "game"}};
    return {
        {"fresh_folder", kFresh, Kind::Install},
        {"game_library_renamed_by_hand", kRenamedByHand, Kind::Install},
        {"broken_copy_of_the_bridge", With(kRenamedByHand, {{"mss32.dll", "half-bridge"}}), Kind::Install},
        {"leftover_copy_beside_a_fresh_folder", With(kFresh, {{"mss32.quayside-new", "half-bridge"}}), Kind::Install},
        {"installed_and_current", kInstalled, Kind::None},
        {"older_version_installed", With(kShipped31, {{"mss32.dll", "bridge@3.0.10.0"}}), Kind::Update, "3.0.10.0",
         "3.1.0.0"},
        {"same_version_other_build_installed", With(kInstalled, {{"mss32.dll", "older-bridge"}}), Kind::None},
        {"newer_version_installed", With(kShipped31, {{"mss32.dll", "bridge@3.10.0.0"}}), Kind::None},
        {"no_bridge_beside_the_launcher", {{"mss32.dll", "game"}}, Kind::None},
        {"shipped_bridge_is_no_bridge", {{"soundgate.dll", "other"}, {"mss32.dll", "game"}}, Kind::None},
        {"another_mods_library_as_mss32", With(kFresh, {{"mss32.dll", "other"}}), Kind::None},
        {"two_game_libraries", With(kFresh, {{"mss32hooked.dll", "game"}}), Kind::None},
        {"no_sound_library", {{"soundgate.dll", "bridge"}}, Kind::None},
        {"bridge_without_the_game_library", {{"soundgate.dll", "bridge"}, {"mss32.dll", "bridge"}}, Kind::None},
        {"set_aside_name_taken_by_another_file", With(kFresh, {{"mss32.quayside-old", "text"}}), Kind::None},
        {"copy_name_is_a_folder", With(kFresh, {{"mss32.quayside-new", "folder"}}), Kind::None},
        {"sound_library_in_use", kFresh, Kind::None, "", "", true, {"mss32.dll"}},
        {"no_game_program", kFresh, Kind::None, "", "", false},
    };
}

class InstallOffers : public FolderTest<OfferCase> {};

TEST_P(InstallOffers, AskOnlyWhereTheInstallWouldChangeTheFolder) {
    const OfferCase& c = GetParam();
    const auto before = Snapshot();
    TestFolder folder(dir_, {}, false, c.in_use);
    InstallInput input;
    input.game_folder = &folder;
    input.launcher_folder = &folder;
    input.host_program = (dir_ / "gta-vc.exe").string();
    input.host_file_exists = c.program;
    const InstallOffer offer = OfferOf(input);
    EXPECT_EQ(offer.kind, c.offer);
    EXPECT_EQ(offer.installed_version, c.installed_version);
    EXPECT_EQ(offer.shipped_version, c.shipped_version);
    EXPECT_EQ(Snapshot(), before) << "asking changes nothing";
    if (c.offer == InstallOffer::Kind::None || !c.in_use.empty()) return;
    // What is offered is what -install then does.
    const InstallReport report = Run(false);
    EXPECT_EQ(report.outcome, Outcome::Done) << report.Text();
}

INSTANTIATE_TEST_SUITE_P(States, InstallOffers, ::testing::ValuesIn(OfferCases()),
                         [](const ::testing::TestParamInfo<OfferCase>& info) { return info.param.name; });

TEST(InstallOfferText, NamesWhatTheBridgeBringsAndTheThreeAnswers) {
    const std::string install = InstallOfferText({InstallOffer::Kind::Install, "", ""}, "C:\\Games\\Vice City");
    for (const char* piece : {"not installed in the game folder \"C:\\Games\\Vice City\"", "patch set",
                              "38 script opcodes (opbridge.asi)", "traffic plug-in (streetflow.asi)",
                              "Yes: install it now, as quayside.exe -install does, then start the game.",
                              "No: start the game as it is, and do not ask again (OfferInstall=0 in quayside.ini).",
                              "Cancel: start nothing."})
        EXPECT_NE(install.find(piece), std::string::npos) << piece << "\n" << install;
    const std::string update = InstallOfferText({InstallOffer::Kind::Update, "3.0.10.0", "3.1.0.0"}, "D:\\VC");
    EXPECT_NE(update.find("bridge of version 3.0.10.0, older than the soundgate.dll beside quayside.exe (version "
                          "3.1.0.0)"),
              std::string::npos)
        << update;
    EXPECT_NE(update.find("Yes: update it now"), std::string::npos) << update;
}

TEST(InstallReports, TellAPlainInstallFromOneThatDidMore) {
    // The plain install and the plain update show no box after the offer's Yes.
    struct Case {
        Files before;
        bool beyond_plain;
    };
    const Files kPlugIns{{"opbridge.asi", "text"}, {"streetflow.asi", "text"}};
    for (const auto& [before, beyond_plain] :
         std::vector<Case>{{With(kFresh, kPlugIns), false},
                           {With(With(kInstalled, kPlugIns), {{"mss32.dll", "older-bridge"}}), false},
                           {kFresh, true},  // the plug-ins are missing: noted
                           {With(With(kFresh, kPlugIns), {{"mss32.quayside-new", "half-bridge"}}), true}}) {
        const fs::path dir = fs::temp_directory_path() / ("quayside_plain_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const auto& [name, kind] : before) std::ofstream(dir / name, std::ios::binary) << Contents(kind);
        TestFolder folder(dir, {}, false, {});
        InstallInput input;
        input.game_folder = &folder;
        input.launcher_folder = &folder;
        input.host_program = (dir / "gta-vc.exe").string();
        input.host_file_exists = true;
        const InstallReport report = RunInstall(input);
        EXPECT_EQ(report.outcome, Outcome::Done) << report.Text();
        EXPECT_EQ(report.beyond_plain, beyond_plain) << report.Text();
        fs::remove_all(dir);
    }
}

// The switch is matched as a whole word with its dash, at any position: -uninstall contains
// install but does not ask for one, and a bare install does not count either.
TEST(InstallSwitches, AreFoundInAnyLetterCase) {
    EXPECT_TRUE(AsksForInstall({"-showconfig", "-INSTALL"}));
    EXPECT_FALSE(AsksForInstall({"-uninstall", "install"}));
    EXPECT_TRUE(AsksForUninstall({"-Uninstall"}));
    EXPECT_FALSE(AsksForUninstall({"-install"}));
}

}  // namespace
}  // namespace quayside
