#include "launcher/Installer.hpp"

#include <algorithm>

#include "launcher/Startup.hpp"

namespace quayside {

namespace {

constexpr const char* kOriginalFrom = "from the game's disc or a backup";

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// What one of the two sound-library names holds.
struct SoundFile {
    enum class Kind { Missing, Folder, Unreadable, Damaged, Bridge, GameLibrary } kind = Kind::Missing;
    LibraryFile file;
};

SoundFile Look(SetupFolder& folder, const std::string& name) {
    SoundFile sound{SoundFile::Kind::Missing, ReadLibraryFile(folder, name)};
    switch (sound.file.state) {
    case LibraryFile::State::Missing: break;
    case LibraryFile::State::Folder: sound.kind = SoundFile::Kind::Folder; break;
    case LibraryFile::State::Unreadable: sound.kind = SoundFile::Kind::Unreadable; break;
    case LibraryFile::State::Damaged: sound.kind = SoundFile::Kind::Damaged; break;
    case LibraryFile::State::Whole:
        // Any library but Quayside's bridge is taken for the game's own: the
        // game's, or another mod's that stands in for it.
        sound.kind = sound.file.IsBridge() ? SoundFile::Kind::Bridge : SoundFile::Kind::GameLibrary;
        break;
    }
    return sound;
}

class Command {
public:
    explicit Command(const InstallInput& input) : in_(input), folder_(*input.game_folder) {}

    InstallReport Install();
    InstallReport Uninstall();

private:
    using Kind = SoundFile::Kind;

    InstallReport Stop(const std::string& why) {
        report_.outcome = InstallReport::Outcome::Stopped;
        report_.summary = "Nothing was changed.";
        report_.lines.push_back("Stopped: " + why);
        return report_;
    }
    InstallReport Finish(const std::string& summary) {
        report_.outcome = InstallReport::Outcome::Done;
        report_.summary = summary;
        return report_;
    }
    InstallReport NothingToDo(const std::string& summary) {
        report_.outcome = InstallReport::Outcome::NothingToDo;
        report_.summary = summary;
        return report_;
    }
    void Done(const std::string& what) { report_.lines.push_back("Done: " + what); }
    void Note(const std::string& what) { report_.lines.push_back("Note: " + what); }

    // Why the command cannot go on with a file that is neither missing nor a
    // library it can tell; empty when it can.
    static std::string Unusable(const std::string& name, const SoundFile& sound) {
        if (sound.kind == Kind::Folder)
            return name + " is a folder, not a file: move it out of the game folder first.";
        if (sound.kind == Kind::Unreadable)
            return name + " cannot be read: it is in use (close the game, and any program that has it open) or "
                   "refused to this user. Run the command again once it can be read.";
        if (sound.kind == Kind::Damaged)
            return name + " is damaged (" + sound.file.damage + "), so it cannot be told whether it is the game's "
                   "own sound library. Put the game's original mss32.dll back (" + kOriginalFrom + ") first.";
        return {};
    }

    // Reads the error of the latest folder step, so call it straight after the failure and before
    // trying an undo.
    std::string Failed(const std::string& what) { return what + ": " + folder_.LastError(); }

    // Copies the bridge in as mss32.dll. On failure it also takes away what a
    // broken copy left there: the start of the bridge's own bytes, nothing else.
    bool CopyBridgeIn(std::string& why) {
        if (folder_.CopyIn(bridge_path_, kBridgeFileName)) return true;
        why = Failed(std::string(kBridgeShippedFileName) + " cannot be copied in as " + kBridgeFileName);
        const auto left = folder_.ReadFile(kBridgeFileName);
        if (left && left->size() <= bridge_bytes_.size() &&
            std::equal(left->begin(), left->end(), bridge_bytes_.begin()))
            folder_.Remove(kBridgeFileName);
        return false;
    }

    bool ProgramThere() {
        if (in_.host_file_exists) return true;
        Stop("The game's program is not there: \"Path\" of [Exe] names " + Quoted(in_.host_program) +
             ". Quayside's bridge goes beside the game's program: start quayside.exe in the game folder, or set "
             "Path in quayside.ini.");
        return false;
    }
    void NotePlugIns();

    InstallReport InstallInto(const SoundFile& game_library);
    InstallReport ReplaceBridge();

    const InstallInput& in_;
    InstallFolder& folder_;
    InstallReport report_;
    std::string bridge_path_;
    std::vector<std::uint8_t> bridge_bytes_;
};

void Command::NotePlugIns() {
    // A plug-in that is not there is noted, not treated as a failure: the bridge is in place by
    // now. A folder with the plug-in's name counts as not there.
    for (const char* name : {kOpcodePlugInFileName, kTrafficPlugInFileName})
        if (folder_.KindOf(name) != EntryKind::File)
            Note(std::string(name) + " is not in the game folder: copy it there from Quayside's files; mss32.dll "
                                     "starts it from there.");
}

InstallReport Command::Install() {
    if (!ProgramThere()) return report_;
    const LibraryFile bridge = ReadLibraryFile(*in_.launcher_folder, kBridgeShippedFileName);
    bridge_path_ = in_.launcher_folder->PathOf(kBridgeShippedFileName);
    if (bridge.state == LibraryFile::State::Missing || bridge.state == LibraryFile::State::Folder)
        return Stop("Quayside's sound-library bridge, " + std::string(kBridgeShippedFileName) +
                    ", is not beside quayside.exe (" + Quoted(bridge_path_) +
                    "): unpack all of Quayside's files into the game folder again.");
    if (bridge.state == LibraryFile::State::Unreadable)
        return Stop(std::string(kBridgeShippedFileName) + " beside quayside.exe cannot be read: close the program "
                    "that has it open, then run quayside.exe -install again.");
    if (bridge.state == LibraryFile::State::Damaged || !bridge.IsBridge())
        return Stop(std::string(kBridgeShippedFileName) + " beside quayside.exe is not Quayside's sound-library "
                    "bridge" + (bridge.state == LibraryFile::State::Damaged ? " (" + bridge.damage + ")" : "") +
                    ": unpack all of Quayside's files into the game folder again.");

    bridge_bytes_ = bridge.bytes;

    const SoundFile mss32 = Look(folder_, kBridgeFileName), hooked = Look(folder_, kRealSoundLibraryFileName);
    for (const auto& [name, sound] : {std::pair{kBridgeFileName, &mss32}, std::pair{kRealSoundLibraryFileName, &hooked}})
        if (const std::string why = Unusable(name, *sound); !why.empty()) return Stop(why);

    if (mss32.kind == Kind::GameLibrary && hooked.kind == Kind::Missing) return InstallInto(mss32);
    if (mss32.kind == Kind::Missing && hooked.kind == Kind::GameLibrary) return InstallInto(mss32);
    if (mss32.kind == Kind::Bridge && hooked.kind == Kind::GameLibrary) {
        if (mss32.file.bytes == bridge_bytes_)
            return NothingToDo("Nothing to do: Quayside's sound-library bridge is installed already.");
        return ReplaceBridge();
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
// was renamed by hand already; the bridge then takes the free name mss32.dll.
InstallReport Command::InstallInto(const SoundFile& mss32) {
    const bool rename = mss32.kind == Kind::GameLibrary;
    if (rename) {
        if (!folder_.Move(kBridgeFileName, kRealSoundLibraryFileName))
            return Stop(Failed("mss32.dll cannot be renamed to mss32hooked.dll") + ".");
        Done("mss32.dll, the game's own sound library, is now mss32hooked.dll.");
    }
    std::string why;
    if (!CopyBridgeIn(why)) {
        if (!rename) return Stop(why + ".");
        // Undo the rename: the folder is as it was.
        if (folder_.Move(kRealSoundLibraryFileName, kBridgeFileName)) {
            report_.lines.clear();
            return Stop(why + ". mss32hooked.dll was renamed back to mss32.dll.");
        }
        report_.lines.push_back("Stopped: " + why + ", and mss32hooked.dll cannot be renamed back to mss32.dll: " +
                                folder_.LastError() + ". The game's own sound library is safe as mss32hooked.dll; "
                                "rename it back to mss32.dll, or run quayside.exe -install again.");
        report_.outcome = InstallReport::Outcome::Stopped;
        report_.summary = "Quayside is not installed, and the game's sound library is not under its own name.";
        return report_;
    }
    Done(std::string("Quayside's sound-library bridge, ") + kBridgeShippedFileName + ", is copied in as mss32.dll.");
    NotePlugIns();
    Note("quayside.exe -uninstall undoes this.");
    return Finish("Quayside is installed: the game loads Quayside's mss32.dll, which passes every sound call on to "
                  "the game's own library, mss32hooked.dll, and starts opbridge.asi and streetflow.asi.");
}

// An older (or other) build of the bridge is mss32.dll: the one beside
// quayside.exe takes its place; the old one waits aside until the new one is in.
InstallReport Command::ReplaceBridge() {
    if (folder_.KindOf(kSetAsideFileName) != EntryKind::Missing)
        return Stop(std::string(kSetAsideFileName) + " is in the game folder, left from an earlier run: delete it, "
                    "then run quayside.exe -install again.");
    if (!folder_.Move(kBridgeFileName, kSetAsideFileName))
        return Stop(Failed("Quayside's mss32.dll cannot be set aside") + ".");
    std::string why;
    if (!CopyBridgeIn(why)) {
        const bool back = folder_.Move(kSetAsideFileName, kBridgeFileName);
        return Stop(why + (back ? ". The installed bridge stays as it was." :
                                  ". The installed bridge is left as " + std::string(kSetAsideFileName) +
                                  ": rename it back to mss32.dll."));
    }
    if (!folder_.Remove(kSetAsideFileName))
        Note(Failed("The replaced bridge is left as " + std::string(kSetAsideFileName)) + "; delete it.");
    Done(std::string("mss32.dll, Quayside's bridge, is replaced by the ") + kBridgeShippedFileName +
         " beside quayside.exe.");
    NotePlugIns();
    return Finish("Quayside's sound-library bridge is brought up to date.");
}

InstallReport Command::Uninstall() {
    if (!ProgramThere()) return report_;
    const SoundFile mss32 = Look(folder_, kBridgeFileName), hooked = Look(folder_, kRealSoundLibraryFileName);
    for (const auto& [name, sound] : {std::pair{kBridgeFileName, &mss32}, std::pair{kRealSoundLibraryFileName, &hooked}})
        if (const std::string why = Unusable(name, *sound); !why.empty()) return Stop(why);
    const std::string summary = "Quayside's sound-library bridge is removed: mss32.dll is the game's own sound "
                                "library again.";
    const std::string rest = "Quayside's other files stay; delete quayside.exe, quayside.ini, soundgate.dll, "
                             "opbridge.asi, streetflow.asi and streetflow.cfg to remove Quayside completely (a "
                             "plug-in loader would still load the .asi files).";

    if (mss32.kind == Kind::GameLibrary && hooked.kind == Kind::Missing)
        return NothingToDo("Nothing to do: Quayside's bridge is not installed; mss32.dll is the game's own sound "
                           "library.");
    if (mss32.kind == Kind::GameLibrary && hooked.kind == Kind::Bridge) {
        if (!folder_.Remove(kRealSoundLibraryFileName))
            return Stop(Failed("mss32hooked.dll, a copy of Quayside's bridge, cannot be deleted") + ".");
        Done("mss32hooked.dll, a copy of Quayside's bridge, is deleted.");
        return Finish("Quayside's sound-library bridge is removed; mss32.dll is the game's own sound library.");
    }
    if (mss32.kind == Kind::Missing && hooked.kind == Kind::GameLibrary) {
        if (!folder_.Move(kRealSoundLibraryFileName, kBridgeFileName))
            return Stop(Failed("mss32hooked.dll cannot be renamed to mss32.dll") + ".");
        Done("mss32hooked.dll, the game's own sound library, is mss32.dll again.");
        Note(rest);
        return Finish(summary);
    }
    if (mss32.kind == Kind::Bridge && hooked.kind == Kind::GameLibrary) {
        if (folder_.KindOf(kSetAsideFileName) != EntryKind::Missing)
            return Stop(std::string(kSetAsideFileName) + " is in the game folder, left from an earlier run: delete "
                        "it, then run quayside.exe -uninstall again.");
        // The bridge waits aside until the game's library has its name back.
        if (!folder_.Move(kBridgeFileName, kSetAsideFileName))
            return Stop(Failed("mss32.dll, Quayside's bridge, cannot be set aside") + ".");
        if (!folder_.Move(kRealSoundLibraryFileName, kBridgeFileName)) {
            const std::string why = Failed("mss32hooked.dll cannot be renamed to mss32.dll");
            if (folder_.Move(kSetAsideFileName, kBridgeFileName)) return Stop(why + ".");
            return Stop(why + ". Quayside's bridge is left as " + std::string(kSetAsideFileName) +
                        ": rename it back to mss32.dll, or run quayside.exe -uninstall again once that is done.");
        }
        Done("mss32hooked.dll, the game's own sound library, is mss32.dll again.");
        if (folder_.Remove(kSetAsideFileName))
            Done("Quayside's bridge, which was mss32.dll, is deleted.");
        else
            Note(Failed("Quayside's bridge is left as " + std::string(kSetAsideFileName)) + "; delete it.");
        Note(rest);
        return Finish(summary);
    }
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

}  // namespace

// The summary comes first and each line, the last one included, ends in a carriage return and line
// feed.
std::string InstallReport::Text() const {
    std::string text = summary + "\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// A fresh Command for each call, so no lines or leftovers carry over from one run to the next.
InstallReport RunInstall(const InstallInput& input) { return Command(input).Install(); }
InstallReport RunUninstall(const InstallInput& input) { return Command(input).Uninstall(); }

bool AsksForInstall(const std::vector<std::string>& parameters) {
    return std::any_of(parameters.begin(), parameters.end(),
                       [](const std::string& parameter) { return SameText(parameter, kInstallSwitch); });
}

bool AsksForUninstall(const std::vector<std::string>& parameters) {
    return std::any_of(parameters.begin(), parameters.end(),
                       [](const std::string& parameter) { return SameText(parameter, kUninstallSwitch); });
}

}  // namespace quayside
