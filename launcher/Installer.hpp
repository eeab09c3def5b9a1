// quayside.exe -install and -uninstall: Quayside's sound-library bridge in
// place of the game's own mss32.dll, which is kept as mss32hooked.dll, and
// back again.
//
// Nothing of the game is ever overwritten or deleted: a file is moved or
// copied only to a name that is free, only Quayside's bridge (told by its
// export directory's internal name) is ever removed, and a step that fails
// half-way undoes the step before it. Every state but the ones these
// commands know stops with one message and leaves the folder as it was.
//
// Platform-neutral: the game folder comes through InstallFolder.
#pragma once

#include <string>
#include <vector>

#include "launcher/SetupCheck.hpp"

namespace quayside {

inline constexpr const char* kInstallSwitch = "-install";
inline constexpr const char* kUninstallSwitch = "-uninstall";
inline constexpr const char* kInstallCaption = "Quayside install";
inline constexpr const char* kUninstallCaption = "Quayside uninstall";
// Where the bridge waits while -uninstall puts the game's library back, and
// where an older bridge waits while -install puts a newer one in. Nothing
// loads a file of this name.
inline constexpr const char* kSetAsideFileName = "mss32.quayside-old";

// The game folder as these commands change it.
class InstallFolder : public SetupFolder {
public:
    // Renames `from` to `to`; false when `to` exists or the rename fails.
    virtual bool Move(const std::string& from, const std::string& to) = 0;
    // Copies the file at the full path `source` in as `to`; false when `to`
    // exists or the copy fails.
    virtual bool CopyIn(const std::string& source, const std::string& to) = 0;
    virtual bool Remove(const std::string& name) = 0;
    // Why the last of these failed, in words.
    virtual std::string LastError() = 0;
};

struct InstallInput {
    InstallFolder* game_folder = nullptr;    // the folder of the game's program
    SetupFolder* launcher_folder = nullptr;  // where quayside.exe and soundgate.dll lie
    std::string host_program;                // full path of the game's program, as the launch starts it
    bool host_file_exists = false;
};

struct InstallReport {
    enum class Outcome { Done, NothingToDo, Stopped } outcome = Outcome::Stopped;
    std::string summary;             // the first line
    std::vector<std::string> lines;  // "Done: ...", "Stopped: ...", "Note: ..."

    // The box's text, a line each.
    std::string Text() const;
};

InstallReport RunInstall(const InstallInput& input);
InstallReport RunUninstall(const InstallInput& input);

// The switches among the launcher's parameters, letter case ignored.
bool AsksForInstall(const std::vector<std::string>& parameters);
bool AsksForUninstall(const std::vector<std::string>& parameters);

}  // namespace quayside
