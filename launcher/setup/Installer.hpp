// quayside.exe -install and -uninstall: Quayside's sound-library bridge in
// place of the game's own mss32.dll, which is kept as mss32hooked.dll, and
// back again.
//
// Nothing of the game is ever overwritten or deleted: a file is moved or
// written only to a name that is free, only Quayside's own files (the bridge,
// told by its export directory's internal name, and what a copy of it that
// broke off left) are ever removed, and a step that fails half-way undoes the
// step before it. The bridge is written under a name of its own, flushed to
// disk and only then renamed to mss32.dll, so that a crash or a power cut
// never leaves a cut mss32.dll; the states such a break leaves are known and
// completed by the next run. Every state but the ones these commands know
// stops with one message and leaves the folder as it was.
//
// Platform-neutral: the game folder comes through InstallFolder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/setup/SetupCheck.hpp"

namespace quayside {

inline constexpr const char* kInstallSwitch = "-install";
inline constexpr const char* kUninstallSwitch = "-uninstall";
inline constexpr const char* kInstallCaption = "Quayside install";
inline constexpr const char* kUninstallCaption = "Quayside uninstall";
// Where the bridge waits while -uninstall puts the game's library back, and
// where an older bridge waits while -install puts a newer one in. Nothing
// loads a file of this name.
inline constexpr const char* kSetAsideFileName = "mss32.quayside-old";
// Where the bridge is written before it is renamed to mss32.dll. Nothing
// loads a file of this name either.
inline constexpr const char* kCopyFileName = "mss32.quayside-new";
// The longest full path the system's file calls take (without the closing zero).
inline constexpr std::size_t kLongestPath = 259;

// The game folder as these commands change it.
class InstallFolder : public SetupFolder {
public:
    // Renames `from` to `to`, on disk before it returns; false when `to`
    // exists (it is never replaced) or the rename fails.
    virtual bool Move(const std::string& from, const std::string& to) = 0;
    // Makes the new file `name` with `bytes`, on disk before it returns;
    // false when `name` exists (it is never replaced) or the write fails.
    // What a failed write made stays.
    virtual bool WriteNew(const std::string& name, const std::vector<std::uint8_t>& bytes) = 0;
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
    std::vector<std::string> lines;  // "Done: ...", "Stopped: ...", "Note: ..."; last "Game folder: ..."
    // The command did more than put the bridge in (or bring it up to date):
    // it cleared what a run that broke off left, or notes a file to copy.
    bool beyond_plain = false;

    // The box's text, a line each.
    std::string Text() const;
};

// Each also finishes or undoes what a break in an earlier -install, update or
// -uninstall left.
InstallReport RunInstall(const InstallInput& input);
InstallReport RunUninstall(const InstallInput& input);

// What a launch asks before it starts the game: nothing, to install the
// bridge (the game's own library is mss32.dll, or mss32hooked.dll alone) or
// to update it (the bridge installed is of an older version than the
// soundgate.dll beside quayside.exe). Only a folder that -install changes
// without stopping is offered anything: every other state launches as it is,
// and -check tells why.
struct InstallOffer {
    enum class Kind { None, Install, Update } kind = Kind::None;
    std::string installed_version, shipped_version;  // of the bridges, for an update
};
InstallOffer OfferOf(const InstallInput& input);

// The offer's question, Yes, No and Cancel told.
inline constexpr const char* kInstallOfferCaption = "Quayside";
// [Exe] OfferInstall=0: the launch no longer asks.
inline constexpr const char* kOfferInstallKey = "OfferInstall";
std::string InstallOfferText(const InstallOffer& offer, const std::string& game_folder);

// True when `file` is what a copy of the bridge that broke off leaves: a
// damaged file that is empty, all zeros, or the start of `bridge`'s bytes.
bool IsBrokenCopy(const LibraryFile& file, const std::vector<std::uint8_t>& bridge);

// The order of two "1.2.3.4" file versions: below 0 when `a` is older, 0 when
// they are the same, above 0 when `a` is newer. A missing version is 0.0.0.0.
int CompareFileVersions(const std::string& a, const std::string& b);

// The switches among the launcher's parameters, letter case ignored.
bool AsksForInstall(const std::vector<std::string>& parameters);
bool AsksForUninstall(const std::vector<std::string>& parameters);

}  // namespace quayside
