// Administrator rights: the game folder the player cannot change (under
// Program Files, say), and the game's program marked to run as an
// administrator. The launcher itself always runs with the player's rights;
// what needs more starts quayside.exe again through the system's prompt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quayside {

// The system's answers that lead here.
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorCancelled = 1223;           // the player declined the prompt
inline constexpr std::uint32_t kErrorElevationRequired = 740;    // the program must run as an administrator

// The launcher started again with administrator rights, and how it went.
struct ElevatedRun {
    enum class Outcome { Finished, Declined, Failed } outcome = Outcome::Failed;
    std::uint32_t exit_code = 1;  // of the started launcher, when finished
    std::string reason;           // the system's, when it failed
};

// The launcher's parameters as one command line, each quoted when it holds a blank.
std::string ParametersLine(const std::vector<std::string>& parameters);

// The box after a declined prompt: what was not done, and what to do.
std::string DeclinedElevationText(const std::string& command, const std::string& game_folder);
// What the box of a game that could not start because it must run as an
// administrator adds, with its question.
std::string ElevationRequiredText();
// The setup check's finding for such a game.
std::string ElevationRequiredFinding(const std::string& program);

#ifdef _WIN32
// True when a file cannot be made in `folder` for want of rights (the
// system answers "Access is denied."), and administrator rights could
// give them: a launcher that has them already (the one started again)
// never asks for them again, and a folder that refuses even them (a
// read-only medium) stops the command as before. The probe file is
// removed again.
bool FolderNeedsRights(const std::string& folder);
// quayside.exe with `parameters`, started in the current folder with the
// "runas" verb, waited for.
ElevatedRun RunElevated(const std::string& parameters);
#endif

}  // namespace quayside
