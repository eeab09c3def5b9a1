/*
 * Puts a sound-library bridge in the game folder, or takes it out, by renaming files: installed,
 * mss32.dll is the bridge and mss32hooked.dll the game's own library. Each run makes one Command,
 * which sorts the files into kinds with Look, refuses those it cannot use and picks its steps from
 * the pair of kinds under the two names. The steps add lines to one shared report, and its "Done:
 * " lines also decide what a later stop says. OfferOf makes the install decisions again without
 * changing the folder, so the cases there and in DoInstall must be kept in step.
 */
#include "launcher/setup/Installer.hpp"

#include <algorithm>
#include <array>

#include "launcher/StartedHost.hpp"
#include "launcher/Startup.hpp"

namespace quayside {

namespace {

constexpr const char* kOriginalFrom = "from the game's disc or a backup";

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// What one of the two sound-library names holds.
struct SoundFile {
    // Missing is the default, so a plain SoundFile{} stands for a name with no file under it.
    // DoInstall and DoUninstall use that after they have deleted a broken copy, and ClearLeftovers
    // to forget the bridge it deleted.
    enum class Kind { Missing, Folder, Unreadable, Damaged, Bridge, GameLibrary, OtherLibrary } kind = Kind::Missing;
    LibraryFile file;
    std::size_t missing_functions = 0;  // of the game's sound functions, when OtherLibrary
};

// Turns the state of the file into the kind the commands decide by. Only a whole file is looked
// into further; for the other states the kind follows from the state alone, and file.info is not
// touched.
SoundFile Look(SetupFolder& folder, const std::string& name) {
    SoundFile sound{SoundFile::Kind::Missing, ReadLibraryFile(folder, name)};
    switch (sound.file.state) {
    case LibraryFile::State::Missing: break;
    case LibraryFile::State::Folder: sound.kind = SoundFile::Kind::Folder; break;
    case LibraryFile::State::Unreadable: sound.kind = SoundFile::Kind::Unreadable; break;
    case LibraryFile::State::Damaged: sound.kind = SoundFile::Kind::Damaged; break;
    case LibraryFile::State::Whole:
        // Asked before the sound functions are counted, so that a bridge which has them all is not
        // taken for the game's own library and renamed as such.
        if (sound.file.IsBridge()) {
            sound.kind = SoundFile::Kind::Bridge;
            break;
        }
        // The game's own library is told by its sound functions: a library
        // without them is another mod's file or a damaged one, and renaming
        // it would leave the game without sound.
        sound.missing_functions = MissingSoundFunctions(*sound.file.info).size();
        sound.kind = sound.missing_functions == 0 ? SoundFile::Kind::GameLibrary : SoundFile::Kind::OtherLibrary;
        break;
    }
    return sound;
}

// What a library that is not the game's says of itself, in words.
std::string WhatItIs(const LibraryFile& file) {
    const auto& version = file.info->version;
    std::string what;
    if (version && !version->file_description.empty()) what = Quoted(version->file_description);
    if (version && !version->product_name.empty())
        what += (what.empty() ? "" : ", ") + std::string("of ") + Quoted(version->product_name);
    if (version) what += (what.empty() ? "" : ", ") + std::string("version ") + version->file_version;
    if (!file.info->export_name.empty()) what += (what.empty() ? "" : ", ") + std::string("named ") +
                                                Quoted(file.info->export_name) + " inside";
    return what.empty() ? "a library that says nothing of itself" : "it is " + what;
}

std::string VersionOf(const LibraryFile& file) {
    return file.info && file.info->version ? file.info->version->file_version : "0.0.0.0";
}

// One run of one command. The report, the leftovers found and the bytes of the shipped bridge
// gather in its fields, so an object serves a single call of Install or Uninstall. It keeps
// references to the input and the game folder and owns neither; both must outlive it.
class Command {
public:
    explicit Command(const InstallInput& input) : in_(input), folder_(*input.game_folder) {}

    InstallReport Install() { return WithFolder(DoInstall()); }
    InstallReport Uninstall() { return WithFolder(DoUninstall()); }

private:
    using Kind = SoundFile::Kind;

    // Every report ends with the folder it is about: "Path" against the
    // current folder may name another copy of the game than the player thinks.
    InstallReport WithFolder(InstallReport report) {
        report.lines.push_back("Game folder: " + Quoted(FolderOf(in_.host_program)) + ".");
        return report;
    }

    // The way out when the folder is as it was, or holds only finished steps. The summary comes
    // from Changed(), so a step that was undone must leave no "Done: " line behind, or the player
    // reads that the command stopped part-way.
    InstallReport Stop(const std::string& why) {
        report_.outcome = InstallReport::Outcome::Stopped;
        report_.summary = Changed() ? "Stopped part-way: the lines below say what was done; the game's own files "
                                     "are as they were."
                                   : "Nothing was changed.";
        report_.lines.push_back("Stopped: " + why);
        return report_;
    }
    // Lets a bool step write its stop and fail in one statement. The caller then returns report_
    // as it stands and must not call Stop again, which would add a second reason.
    bool StopHere(const std::string& why) {
        Stop(why);
        return false;
    }
    // The lines themselves are the record of change: only those beginning with "Done: " count, not
    // "Note: " or "Stopped: ". Changing that prefix in Done() without changing it here would make
    // every stop claim that nothing was changed.
    bool Changed() const {
        return std::any_of(report_.lines.begin(), report_.lines.end(),
                           [](const std::string& line) { return line.rfind("Done: ", 0) == 0; });
    }
    // A step failed and so did its undo: the folder is no longer as it was.
    // The summary says what it holds now; the line, the one thing to do.
    InstallReport Stranded(const std::string& now, const std::string& why, const std::string& to_do) {
        report_.outcome = InstallReport::Outcome::Stopped;
        report_.summary = now;
        report_.lines.push_back("Stopped: " + why + ". To do: " + to_do);
        return report_;
    }
    InstallReport Finish(const std::string& summary) {
        report_.outcome = InstallReport::Outcome::Done;
        report_.summary = summary;
        return report_;
    }
    // When leftovers were deleted on the way, the run did change the folder, so the outcome
    // becomes Done although the summary still says that there was nothing to do.
    InstallReport NothingToDo(const std::string& summary) {
        if (Changed()) return Finish(summary);
        report_.outcome = InstallReport::Outcome::NothingToDo;
        report_.summary = summary;
        return report_;
    }
    void Done(const std::string& what) { report_.lines.push_back("Done: " + what); }
    void Note(const std::string& what) { report_.lines.push_back("Note: " + what); }

    // Why the command cannot go on with a file that is neither missing nor a
    // library it can use; empty when it can.
    std::string Unusable(const std::string& name, const SoundFile& sound, const std::string& command,
                         bool game_library_is_hooked) const {
        if (sound.kind == Kind::Folder)
            return name + " is a folder, not a file: move it out of the game folder first.";
        if (sound.kind == Kind::Unreadable)
            return name + " cannot be read: it is in use (close the game, and any program that has it open) or "
                   "refused to this user. Run the command again once it can be read.";
        if (sound.kind == Kind::Damaged && game_library_is_hooked)
            return name + " is damaged (" + sound.file.damage + "). The game's own sound library is safe as "
                   "mss32hooked.dll: move mss32.dll out of the game folder, then run quayside.exe " + command +
                   " again.";
        if (sound.kind == Kind::Damaged)
            return name + " is damaged (" + sound.file.damage + "), so it cannot be told whether it is the game's "
                   "own sound library. Put the game's original mss32.dll back (" + kOriginalFrom + ") first.";
        if (sound.kind == Kind::OtherLibrary)
            return name + " is not the game's own sound library: it lacks " + std::to_string(sound.missing_functions) +
                   " of the " + std::to_string(SoundFunctionCount()) + " sound functions (" +
                   WhatItIs(sound.file) + "). It is another mod's file or a damaged one: move it out of the game "
                   "folder (or uninstall the mod it belongs to), then run quayside.exe " + command + " again.";
        return {};
    }

    // Call it straight after the step that failed: the folder's last error belongs to that step,
    // and another folder call may replace it. The closing full stop is left to the caller, as more
    // text may follow.
    std::string Failed(const std::string& what) { return what + ": " + folder_.LastError(); }

    // The longest name these commands give a file must fit in a full path,
    // or a file that is there reads as missing and a set-aside fails.
    bool PathsFit() {
        // Both names are measured, but the text reports the folder's length, worked out from the
        // set-aside path by taking off the name and one separator. With a name of 20 characters, a
        // full path of 271 means a folder of 250.
        const std::string longest = folder_.PathOf(kSetAsideFileName);
        if (longest.size() <= kLongestPath && folder_.PathOf(kCopyFileName).size() <= kLongestPath) return true;
        const std::size_t folder_length = longest.size() - std::string(kSetAsideFileName).size() - 1;
        Stop("The game folder's path is too long: " + std::to_string(folder_length) + " characters, and the "
             "names -install and -uninstall give files there (" + kSetAsideFileName + ") need it to be at most " +
             std::to_string(kLongestPath - std::string(kSetAsideFileName).size() - 1) +
             ". Move the game to a folder with a shorter path.");
        return false;
    }

    bool ProgramThere() {
        if (in_.host_file_exists) return true;
        Stop("The game's program is not there: \"Path\" of [Exe] names " + Quoted(in_.host_program) +
             ". Quayside's bridge goes beside the game's program: start quayside.exe in the game folder, or set "
             "Path in quayside.ini.");
        return false;
    }

    // What an earlier run that broke off left beside the sound libraries:
    // a copy of the bridge under its own name, and a bridge set aside. Why
    // they are in the way, empty when they are not.
    std::string LeftoversInTheWay() {
        copy_left_ = folder_.KindOf(kCopyFileName);
        if (copy_left_ == EntryKind::Folder)
            return std::string(kCopyFileName) + " is a folder, not a file: move it out of the game folder first.";
        aside_left_ = Look(folder_, kSetAsideFileName);
        if (aside_left_.kind == Kind::Missing || aside_left_.kind == Kind::Bridge) return {};
        return std::string(kSetAsideFileName) + " is in the game folder and is not Quayside's bridge, which is all "
               "that Quayside puts there: move it out of the game folder first.";
    }
    // Both are Quayside's own: deleted before the steps that need their names.
    bool ClearLeftovers() {
        if (copy_left_ == EntryKind::File) {
            if (!folder_.Remove(kCopyFileName))
                return StopHere(Failed(std::string(kCopyFileName) + ", left by an install that broke off, cannot be "
                                   "deleted") + ".");
            Done(std::string(kCopyFileName) + ", a copy of the bridge left by an install that broke off, is deleted.");
            report_.beyond_plain = true;
        }
        if (aside_left_.kind == Kind::Bridge) {
            if (!folder_.Remove(kSetAsideFileName))
                return StopHere(Failed(std::string(kSetAsideFileName) + ", a bridge left by an earlier run, cannot be "
                                   "deleted") + ".");
            Done(std::string(kSetAsideFileName) + ", Quayside's bridge left by an earlier run that broke off, is "
                 "deleted.");
            report_.beyond_plain = true;
        }
        copy_left_ = EntryKind::Missing;
        aside_left_ = {};
        return true;
    }
    // mss32.dll that a copy of the bridge which broke off left: taken away.
    bool RemoveBrokenCopy(const SoundFile& mss32) {
        if (!folder_.Remove(kBridgeFileName))
            return StopHere(Failed("mss32.dll, what a copy of Quayside's bridge that broke off left, cannot be "
                               "deleted") + ".");
        Done("mss32.dll, what a copy of Quayside's bridge that broke off left (" + mss32.file.damage + "), is "
             "deleted.");
        report_.beyond_plain = true;
        return true;
    }

    // Writes the bridge under its own name, then renames it to mss32.dll:
    // mss32.dll is never a part of the bridge. On failure the copy is taken away.
    bool PlaceBridge(std::string& why) {
        const std::string copy = kCopyFileName;
        if (!folder_.WriteNew(copy, bridge_bytes_))
            why = Failed(std::string(kBridgeShippedFileName) + " cannot be copied into the game folder as " + copy);
        else if (!folder_.Move(copy, kBridgeFileName))
            why = Failed("the copy of " + std::string(kBridgeShippedFileName) + " cannot be renamed from " + copy +
                         " to mss32.dll");
        else
            return true;
        // The reason is already in `why`, with the error of the step that failed, before this
        // clean-up makes folder calls of its own. A failed write may have left no file at all,
        // hence the question before the deletion.
        if (folder_.KindOf(copy) == EntryKind::File && !folder_.Remove(copy))
            why += " (the unfinished copy is left as " + copy + "; the next run deletes it)";
        return false;
    }

    bool ReadShippedBridge();
    void NotePlugIns();

    InstallReport DoInstall();
    InstallReport DoUninstall();
    InstallReport InstallInto(const SoundFile& mss32);
    InstallReport ReplaceBridge(const SoundFile& mss32);

    const InstallInput& in_;
    InstallFolder& folder_;
    InstallReport report_;
    EntryKind copy_left_ = EntryKind::Missing;
    SoundFile aside_left_;
    std::string bridge_path_;
    LibraryFile bridge_;
    std::vector<std::uint8_t> bridge_bytes_;
};

// A plug-in that is not there does not stop the install, since the bridge is in place by then; the
// player gets a note for each.
void Command::NotePlugIns() {
    for (const char* name : {kOpcodePlugInFileName, kTrafficPlugInFileName})
        if (folder_.KindOf(name) != EntryKind::File) {
            Note(std::string(name) + " is not in the game folder: copy it there from Quayside's files; mss32.dll "
                                     "starts it from there.");
            report_.beyond_plain = true;
        }
}

// soundgate.dll beside quayside.exe; false (stopped) when it is not Quayside's bridge.
bool Command::ReadShippedBridge() {
    bridge_ = ReadLibraryFile(*in_.launcher_folder, kBridgeShippedFileName);
    bridge_path_ = in_.launcher_folder->PathOf(kBridgeShippedFileName);
    if (bridge_.state == LibraryFile::State::Missing || bridge_.state == LibraryFile::State::Folder)
        return StopHere("Quayside's sound-library bridge, " + std::string(kBridgeShippedFileName) +
                    ", is not beside quayside.exe (" + Quoted(bridge_path_) +
                    "): unpack all of Quayside's files into the game folder again.");
    if (bridge_.state == LibraryFile::State::Unreadable)
        return StopHere(std::string(kBridgeShippedFileName) + " beside quayside.exe cannot be read: close the program "
                    "that has it open, then run quayside.exe -install again.");
    if (bridge_.state == LibraryFile::State::Damaged || !bridge_.IsBridge())
        return StopHere(std::string(kBridgeShippedFileName) + " beside quayside.exe is not Quayside's sound-library "
                    "bridge" + (bridge_.state == LibraryFile::State::Damaged ? " (" + bridge_.damage + ")" : "") +
                    ": unpack all of Quayside's files into the game folder again.");
    bridge_bytes_ = bridge_.bytes;
    return true;
}

InstallReport Command::DoInstall() {
    // Each check writes its own stop into report_, and the first that fails keeps the later ones
    // from running, so the report holds one reason. The path length comes first because a path
    // that is too long would make the file checks after it unreliable.
    if (!PathsFit() || !ProgramThere() || !ReadShippedBridge()) return report_;

    const SoundFile mss32 = Look(folder_, kBridgeFileName), hooked = Look(folder_, kRealSoundLibraryFileName);
    if (const std::string why = LeftoversInTheWay(); !why.empty()) return Stop(why);
    // The condition for deleting or replacing mss32.dll below: the game's own library is whole
    // under its other name.
    const bool game_library_is_hooked = hooked.kind == Kind::GameLibrary;
    // A copy of the bridge that broke off: the install is finished.
    if (game_library_is_hooked && IsBrokenCopy(mss32.file, bridge_bytes_)) {
        if (!ClearLeftovers() || !RemoveBrokenCopy(mss32)) return report_;
        return InstallInto(SoundFile{});
    }
    // Past this loop each name is Missing, Bridge or GameLibrary, which leaves nine pairs. The
    // cases below take them all: three go on to install or compare bridges, one is two game
    // libraries, three have a bridge as mss32hooked.dll, one is a bridge without the game's
    // library, and the last return is for both missing. Their order matters, as the later tests
    // look at one name only.
    for (const auto& [name, sound] : {std::pair{kBridgeFileName, &mss32}, std::pair{kRealSoundLibraryFileName, &hooked}})
        if (const std::string why = Unusable(name, *sound, kInstallSwitch, game_library_is_hooked); !why.empty())
            return Stop(why);

    if (mss32.kind == Kind::GameLibrary && hooked.kind == Kind::Missing) return InstallInto(mss32);
    if (mss32.kind == Kind::Missing && hooked.kind == Kind::GameLibrary) return InstallInto(mss32);
    if (mss32.kind == Kind::Bridge && hooked.kind == Kind::GameLibrary) {
        // The bytes are compared before the versions, so an identical bridge is left alone
        // whatever version it states.
        if (mss32.file.bytes == bridge_bytes_) {
            if (!ClearLeftovers()) return report_;
            return NothingToDo("Nothing to do: Quayside's sound-library bridge is installed already.");
        }
        const std::string installed = VersionOf(mss32.file), shipped = VersionOf(bridge_);
        if (CompareFileVersions(installed, shipped) > 0)
            return Stop("mss32.dll is Quayside's bridge of version " + installed + ", newer than the " +
                        kBridgeShippedFileName + " beside quayside.exe (version " + shipped + "): the newer one is "
                        "kept. To go back to version " + shipped + ", run quayside.exe -uninstall, then quayside.exe "
                        "-install.");
        return ReplaceBridge(mss32);
    }
    if (mss32.kind == Kind::GameLibrary && hooked.kind == Kind::GameLibrary)
        return Stop("mss32.dll and mss32hooked.dll are both there, and neither is Quayside's bridge: installing "
                    "would replace one of them, which -install never does. If mss32hooked.dll belongs to another "
                    "mod, uninstall that mod first.");
    if (hooked.kind == Kind::Bridge)
        return Stop("mss32hooked.dll is Quayside's bridge, not the game's own sound library. Delete mss32hooked.dll "
                    "(it is Quayside's file), make sure the game's original mss32.dll is there, and run "
                    "quayside.exe -install again.");
    if (mss32.kind == Kind::Bridge)
        return Stop("mss32.dll is Quayside's bridge, but the game's own sound library, mss32hooked.dll, is missing: "
                    "copy the game's original mss32.dll (" + std::string(kOriginalFrom) +
                    ") into the game folder as mss32hooked.dll.");
    return Stop("The game's sound library is missing: neither mss32.dll nor mss32hooked.dll is in the game folder. "
                "Copy the game's original mss32.dll (" + std::string(kOriginalFrom) +
                ") back, then run quayside.exe -install again.");
}

// The game's library is mss32.dll (then it becomes mss32hooked.dll first) or
// was renamed already; the bridge then takes the free name mss32.dll.
InstallReport Command::InstallInto(const SoundFile& mss32) {
    // First, because PlaceBridge needs the copy's name free. A failure here has already written
    // its stop.
    if (!ClearLeftovers()) return report_;
    // Tells the two ways in apart: the game's library still has its own name, or mss32.dll is
    // free. It also decides below whether a failed copy has a rename to undo.
    const bool rename = mss32.kind == Kind::GameLibrary;
    if (rename) {
        // The rename comes before the copy, so the original is kept under its second name before
        // anything new becomes mss32.dll.
        if (!folder_.Move(kBridgeFileName, kRealSoundLibraryFileName))
            return Stop(Failed("mss32.dll cannot be renamed to mss32hooked.dll") + ".");
        Done("mss32.dll, the game's own sound library, is now mss32hooked.dll.");
    }
    std::string why;
    if (!PlaceBridge(why)) {
        if (!rename) return Stop(why + ".");
        // Undo the rename: the folder is as it was.
        if (folder_.Move(kRealSoundLibraryFileName, kBridgeFileName)) {
            std::erase(report_.lines, "Done: mss32.dll, the game's own sound library, is now mss32hooked.dll.");
            return Stop(why + ". mss32hooked.dll was renamed back to mss32.dll.");
        }
        // Both the copy and the way back failed. The folder now has no mss32.dll and the game's
        // library as mss32hooked.dll, a pair that DoInstall accepts, so running -install again
        // finishes the work.
        return Stranded("The game has no mss32.dll now, so it does not start: its own sound library is "
                        "mss32hooked.dll.",
                        why + ", and mss32hooked.dll cannot be renamed back to mss32.dll: " + folder_.LastError(),
                        "run quayside.exe -install again once that is mended; it copies the bridge in as mss32.dll.");
    }
    Done(std::string("Quayside's sound-library bridge, ") + kBridgeShippedFileName + ", is copied in as mss32.dll.");
    NotePlugIns();
    Note("quayside.exe -uninstall undoes this.");
    return Finish("Quayside is installed: the game loads Quayside's mss32.dll, which passes every sound call on to "
                  "the game's own library, mss32hooked.dll, and starts opbridge.asi and streetflow.asi.");
}

// A bridge of an older or the same version is mss32.dll: the one beside
// quayside.exe takes its place; the old one waits aside until the new one is in.
InstallReport Command::ReplaceBridge(const SoundFile& mss32) {
    if (!ClearLeftovers()) return report_;
    if (!folder_.Move(kBridgeFileName, kSetAsideFileName))
        return Stop(Failed("Quayside's mss32.dll cannot be set aside") + ".");
    std::string why;
    if (!PlaceBridge(why)) {
        // Setting the old bridge aside wrote no "Done: " line, so after this undo the summary
        // reads "Nothing was changed." unless leftovers were deleted before.
        if (folder_.Move(kSetAsideFileName, kBridgeFileName)) return Stop(why + ". The installed bridge stays as it was.");
        return Stranded("The game has no mss32.dll now, so it does not start: the bridge that was installed is " +
                            std::string(kSetAsideFileName) + ", the game's own sound library is mss32hooked.dll.",
                        why + ", and " + kSetAsideFileName + " cannot be renamed back to mss32.dll: " +
                            folder_.LastError(),
                        "run quayside.exe -install again once that is mended; it copies the bridge in as mss32.dll.");
    }
    // mss32 was read before the moves, so it still describes the bridge that has been replaced.
    const std::string old_version = VersionOf(mss32.file);
    Done("mss32.dll, Quayside's bridge of version " + old_version + ", is replaced by the " + kBridgeShippedFileName +
         " beside quayside.exe, version " + VersionOf(bridge_) + ".");
    // The new bridge is in place by now, so a failed deletion is a note and not a stop. The next
    // run finds the file as a bridge under the set-aside name, and ClearLeftovers deletes it.
    if (!folder_.Remove(kSetAsideFileName))
    {
        Note(Failed("The replaced bridge is left as " + std::string(kSetAsideFileName)) + "; delete it.");
        report_.beyond_plain = true;
    }
    NotePlugIns();
    return Finish("Quayside's sound-library bridge is brought up to date.");
}

// Unlike the install, it does not ask for a shipped bridge: taking the bridge out needs only the
// files in the game folder. Without the shipped file's bytes, a broken copy is known only when it
// is empty or all zeros.
InstallReport Command::DoUninstall() {
    if (!PathsFit() || !ProgramThere()) return report_;
    // soundgate.dll beside quayside.exe, when there, tells a broken copy of itself.
    bridge_bytes_ = ReadLibraryFile(*in_.launcher_folder, kBridgeShippedFileName).bytes;
    SoundFile mss32 = Look(folder_, kBridgeFileName), hooked = Look(folder_, kRealSoundLibraryFileName);
    if (const std::string why = LeftoversInTheWay(); !why.empty()) return Stop(why);
    const bool game_library_is_hooked = hooked.kind == Kind::GameLibrary;
    // A copy of the bridge that broke off: the install is undone.
    if (game_library_is_hooked && IsBrokenCopy(mss32.file, bridge_bytes_)) {
        if (!ClearLeftovers() || !RemoveBrokenCopy(mss32)) return report_;
        mss32 = SoundFile{};
    }
    // Another library alone under the game's name: Quayside has nothing there to remove.
    if (mss32.kind == Kind::OtherLibrary && hooked.kind == Kind::Missing)
        return NothingToDo("Nothing to do: Quayside's bridge is not installed; mss32.dll is not Quayside's file (it "
                           "lacks " + std::to_string(mss32.missing_functions) + " of the " +
                           std::to_string(SoundFunctionCount()) + " sound functions, so it is not the game's own "
                           "sound library either: " + WhatItIs(mss32.file) + ").");
    // Here too each name is Missing, Bridge or GameLibrary afterwards. Of the nine pairs, four are
    // carried out below or need nothing, and the three returns at the end take the other five: a
    // bridge without the game's library, two game libraries, and no game library under either
    // name.
    for (const auto& [name, sound] : {std::pair{kBridgeFileName, &mss32}, std::pair{kRealSoundLibraryFileName, &hooked}})
        if (const std::string why = Unusable(name, *sound, kUninstallSwitch, game_library_is_hooked); !why.empty())
            return Stop(why);
    const std::string summary = "Quayside's sound-library bridge is removed: mss32.dll is the game's own sound "
                                "library again.";
    const std::string rest = "Quayside's other files stay; delete quayside.exe, quayside.ini, soundgate.dll, "
                             "opbridge.asi, streetflow.asi and streetflow.cfg to remove Quayside completely (a "
                             "plug-in loader would still load the .asi files).";

    if (mss32.kind == Kind::GameLibrary && hooked.kind == Kind::Missing) {
        if (!ClearLeftovers()) return report_;
        return NothingToDo("Nothing to do: Quayside's bridge is not installed; mss32.dll is the game's own sound "
                           "library.");
    }
    // The game's library has its own name already, and the file under the second name is only a
    // bridge, so one deletion is enough and no rename is needed.
    if (mss32.kind == Kind::GameLibrary && hooked.kind == Kind::Bridge) {
        if (!ClearLeftovers()) return report_;
        if (!folder_.Remove(kRealSoundLibraryFileName))
            return Stop(Failed("mss32hooked.dll, a copy of Quayside's bridge, cannot be deleted") + ".");
        Done("mss32hooked.dll, a copy of Quayside's bridge, is deleted.");
        return Finish("Quayside's sound-library bridge is removed; mss32.dll is the game's own sound library.");
    }
    // The state an install leaves when it renamed the game's library but could put neither the
    // bridge in nor the old name back; also the state after a broken copy was deleted above.
    if (mss32.kind == Kind::Missing && hooked.kind == Kind::GameLibrary) {
        if (!ClearLeftovers()) return report_;
        if (!folder_.Move(kRealSoundLibraryFileName, kBridgeFileName))
            return Stop(Failed("mss32hooked.dll cannot be renamed to mss32.dll") + ".");
        Done("mss32hooked.dll, the game's own sound library, is mss32.dll again.");
        Note(rest);
        return Finish(summary);
    }
    if (mss32.kind == Kind::Bridge && hooked.kind == Kind::GameLibrary) {
        if (!ClearLeftovers()) return report_;
        // The bridge waits aside until the game's library has its name back.
        if (!folder_.Move(kBridgeFileName, kSetAsideFileName))
            return Stop(Failed("mss32.dll, Quayside's bridge, cannot be set aside") + ".");
        // Two moves have to succeed before anything is deleted. If this one fails, the bridge gets
        // its name back and the installation works as before; if that fails too, the folder
        // matches the case above, with mss32.dll missing, and a second -uninstall ends it.
        if (!folder_.Move(kRealSoundLibraryFileName, kBridgeFileName)) {
            const std::string why = Failed("mss32hooked.dll cannot be renamed to mss32.dll");
            if (folder_.Move(kSetAsideFileName, kBridgeFileName)) return Stop(why + ".");
            return Stranded("The game has no mss32.dll now, so it does not start: Quayside's bridge is " +
                                std::string(kSetAsideFileName) + ", the game's own sound library is mss32hooked.dll.",
                            why + ", and " + kSetAsideFileName + " cannot be renamed back to mss32.dll: " +
                                folder_.LastError(),
                            "run quayside.exe -uninstall again once that is mended; it renames mss32hooked.dll back "
                            "to mss32.dll.");
        }
        Done("mss32hooked.dll, the game's own sound library, is mss32.dll again.");
        // The game's library is back by this point, so a bridge that cannot be deleted is only
        // noted, and the command still ends as done.
        if (folder_.Remove(kSetAsideFileName))
            Done("Quayside's bridge, which was mss32.dll, is deleted.");
        else
            Note(Failed("Quayside's bridge is left as " + std::string(kSetAsideFileName)) + "; delete it.");
        Note(rest);
        return Finish(summary);
    }
    // The bridge is refused its removal here because no game library was found to take its place.
    if (mss32.kind == Kind::Bridge)
        return Stop("mss32.dll is Quayside's bridge, but the game's own sound library, mss32hooked.dll, is "
                    "missing: removing the bridge would leave the game without one. Copy the game's original "
                    "mss32.dll (" + std::string(kOriginalFrom) + ") into the game folder as mss32hooked.dll first.");
    if (mss32.kind == Kind::GameLibrary)
        return Stop("mss32.dll and mss32hooked.dll are both there, and neither is Quayside's bridge: Quayside is "
                    "not installed here, and -uninstall changes nothing.");
    return Stop("The game's sound library is missing: neither mss32.dll nor mss32hooked.dll is the game's own. "
                "Copy the game's original mss32.dll (" + std::string(kOriginalFrom) + ") back.");
}

// Splits a dotted version into four numbers; parts that are missing, empty or not all digits count
// as 0, and a fifth part is ignored. "1.2.10" gives 1, 2, 10, 0.
std::array<unsigned long, 4> VersionParts(const std::string& version) {
    std::array<unsigned long, 4> parts{};
    std::size_t at = 0;
    for (unsigned long& part : parts) {
        // `at` stands one past the dot last used, or one past the end when there was none. For
        // "1.2" it goes 0, 2, 4, and 4 is beyond the length of 3, so the last two parts stay 0.
        // Without the test, substr would throw.
        if (at > version.size()) break;
        const std::size_t dot = std::min(version.find('.', at), version.size());
        const std::string digits = version.substr(at, dot - at);
        // stoul throws on text without digits and on values too large. The digit test rules out
        // the first, and the cut to nine digits the second, as 999999999 fits an unsigned long of
        // 32 bits.
        part = digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos
                   ? 0
                   : std::stoul(digits.substr(0, 9));
        at = dot + 1;
    }
    return parts;
}

}  // namespace

// Tells an unfinished copy of the bridge from a file damaged in another way, since the commands
// delete the first and stop at the second. Whole, missing and unreadable files are never broken
// copies.
bool IsBrokenCopy(const LibraryFile& file, const std::vector<std::uint8_t>& bridge) {
    if (file.state != LibraryFile::State::Damaged) return false;
    const auto& bytes = file.bytes;
    // An empty file passes too, as all_of holds for no bytes.
    if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte == 0; })) return true;
    // The file must be the beginning of the bridge and shorter than it: a bridge of 1,000 bytes
    // matches its own first 600. The size test also keeps std::equal from reading past the end of
    // the bridge, and makes an empty bridge match nothing.
    return bytes.size() < bridge.size() && std::equal(bytes.begin(), bytes.end(), bridge.begin());
}

int CompareFileVersions(const std::string& a, const std::string& b) {
    const auto left = VersionParts(a), right = VersionParts(b);
    if (left == right) return 0;
    return left < right ? -1 : 1;
}

// Summary first, then the lines in the order the steps wrote them; each ends in a line break, the
// last one too.
std::string InstallReport::Text() const {
    std::string text = summary + "\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// Each call makes a new Command, so no lines or leftovers of an earlier run reach this report.
InstallReport RunInstall(const InstallInput& input) { return Command(input).Install(); }

// The states DoInstall changes without stopping, read as it reads them.
InstallOffer OfferOf(const InstallInput& input) {
    using Kind = SoundFile::Kind;
    // Handed back as constructed wherever the install would stop or has nothing to do, so the
    // caller is offered only what -install would carry out.
    InstallOffer offer;
    if (!input.host_file_exists) return offer;
    SetupFolder& folder = *input.game_folder;
    // The checks from here to the two sound libraries match PathsFit, ReadShippedBridge and
    // LeftoversInTheWay, without their texts and without keeping anything for a later step.
    if (folder.PathOf(kSetAsideFileName).size() > kLongestPath || folder.PathOf(kCopyFileName).size() > kLongestPath)
        return offer;
    const LibraryFile shipped = ReadLibraryFile(*input.launcher_folder, kBridgeShippedFileName);
    if (shipped.state != LibraryFile::State::Whole || !shipped.IsBridge()) return offer;
    if (folder.KindOf(kCopyFileName) == EntryKind::Folder) return offer;
    const Kind aside = Look(folder, kSetAsideFileName).kind;
    if (aside != Kind::Missing && aside != Kind::Bridge) return offer;
    const SoundFile mss32 = Look(folder, kBridgeFileName), hooked = Look(folder, kRealSoundLibraryFileName);
    // The same three states that lead DoInstall to InstallInto. Folders, unreadable files and
    // other mods' libraries match none of them, so they bring no offer.
    const bool install = (mss32.kind == Kind::GameLibrary && hooked.kind == Kind::Missing) ||
                         (mss32.kind == Kind::Missing && hooked.kind == Kind::GameLibrary) ||
                         (hooked.kind == Kind::GameLibrary && IsBrokenCopy(mss32.file, shipped.bytes));
    if (install) {
        offer.kind = InstallOffer::Kind::Install;
        return offer;
    }
    // Narrower than -install: only an older bridge is offered an update. One of the same version
    // with other bytes is replaced when the player runs -install, but is not asked about here.
    if (mss32.kind == Kind::Bridge && hooked.kind == Kind::GameLibrary && mss32.file.bytes != shipped.bytes &&
        CompareFileVersions(VersionOf(mss32.file), VersionOf(shipped)) < 0) {
        offer.kind = InstallOffer::Kind::Update;
        offer.installed_version = VersionOf(mss32.file);
        offer.shipped_version = VersionOf(shipped);
    }
    return offer;
}

// Every kind but Update gets the text for a first install, so call it only when OfferOf found
// something to offer. The text explains Yes, No and Cancel, and the box that shows it needs those
// three answers.
std::string InstallOfferText(const InstallOffer& offer, const std::string& game_folder) {
    const std::string state =
        offer.kind == InstallOffer::Kind::Update
            ? "The game folder " + Quoted(game_folder) + " has Quayside's sound-library bridge of version " +
                  offer.installed_version + ", older than the " + kBridgeShippedFileName +
                  " beside quayside.exe (version " + offer.shipped_version + ")."
            : "Quayside's sound-library bridge is not installed in the game folder " + Quoted(game_folder) +
                  ": the game would start with the launcher's changes only.";
    const std::string yes = offer.kind == InstallOffer::Kind::Update ? "update it" : "install it";
    return state + "\r\n\r\nThe bridge, " + kBridgeShippedFileName + " as mss32.dll (the game's own sound library "
           "is kept as mss32hooked.dll), brings Quayside's patch set and starts the 38 script opcodes (" +
           kOpcodePlugInFileName + ") and the traffic plug-in (" + kTrafficPlugInFileName + ").\r\n\r\nYes: " + yes +
           " now, as quayside.exe -install does, then start the game.\r\nNo: start the game as it is, and do not "
           "ask again (OfferInstall=0 in quayside.ini).\r\nCancel: start nothing.";
}
InstallReport RunUninstall(const InstallInput& input) { return Command(input).Uninstall(); }

// The switch may stand anywhere among the parameters, and others beside it are ignored. Nothing
// here rules out that -uninstall was given as well; the caller decides which comes first.
bool AsksForInstall(const std::vector<std::string>& parameters) {
    return std::any_of(parameters.begin(), parameters.end(),
                       [](const std::string& parameter) { return SameText(parameter, kInstallSwitch); });
}

bool AsksForUninstall(const std::vector<std::string>& parameters) {
    return std::any_of(parameters.begin(), parameters.end(),
                       [](const std::string& parameter) { return SameText(parameter, kUninstallSwitch); });
}

}  // namespace quayside
