// The setup check (quayside.exe -check, or F1 in the launcher window): what
// is wrong with the game folder and the settings before the game starts.
//
// It changes nothing: the game is started suspended only to learn its
// release, and the launch is rehearsed over a copy-on-write view of that
// suspended game (every write stays in the launcher), with the same code
// that a launch runs, so that a value the launch would stop at is named with
// the very message the launch would give. Then the game is ended.
//
// Platform-neutral: the folder's files come through SetupFolder, the game
// through ProcessMemory and VersionLibrary, as for the launch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "launcher/setup/PeImage.hpp"
#include "launcher/SettingsFile.hpp"
#include "launcher/memory/process_memory.hpp"

namespace quayside {

inline constexpr const char* kCheckSwitch = "-check";
inline constexpr const char* kCheckReportFileName = "quayside-check.txt";
inline constexpr const char* kCheckCaption = "Quayside setup check";

// Worst first.
enum class Severity {
    LaunchStops,  // the launch would end with a fatal report
    Problem,      // a part of Quayside will not work
    Warning,      // a value is changed or ignored on its way into the game
    Note,         // something the check cannot see, or worth knowing
    Fine,         // a part checked and found in order
};

struct Finding {
    Severity severity;
    std::string text;
};

// What a name of a folder stands for.
enum class EntryKind { Missing, File, Folder };

// The files of one folder, by name.
class SetupFolder {
public:
    virtual ~SetupFolder() = default;
    // The whole file; empty when it does not exist or cannot be read.
    virtual std::optional<std::vector<std::uint8_t>> ReadFile(const std::string& name) = 0;
    // A path of the file for the C runtime's fopen.
    virtual std::string PathOf(const std::string& name) = 0;
    // A file, a folder, or nothing; a file in use that cannot be read is a file.
    virtual EntryKind KindOf(const std::string& name) = 0;
    // The names of the files in a folder below this one ("scripts\\"), or in
    // this one (""); empty when there is no such folder.
    virtual std::vector<std::string> FileNames(const std::string& subfolder) = 0;
};

// The game folder's files that Quayside looks at.
inline constexpr const char* kBridgeFileName = "mss32.dll";  // the name the game loads its sound library by
inline constexpr const char* kRealSoundLibraryFileName = "mss32hooked.dll";  // the game's own, renamed
inline constexpr const char* kBridgeExportName = "soundgate.dll";  // the bridge's export directory names it so
// Quayside ships its bridge under a name of its own, beside quayside.exe:
// unpacked over the game folder, it replaces nothing of the game's.
inline constexpr const char* kBridgeShippedFileName = "soundgate.dll";
inline constexpr const char* kOpcodePlugInFileName = "opbridge.asi";
inline constexpr const char* kTrafficPlugInFileName = "streetflow.asi";
// The sound library loads its providers (*.asi, *.m3d, *.flt) from here;
// they import from mss32.dll as the game does.
inline constexpr const char* kSoundProviderFolder = "mss\\";

// A library of a folder: whether it is there, and what it holds.
struct LibraryFile {
    // Unreadable: there, but it cannot be read (a file in use, or refused to this user).
    enum class State { Missing, Folder, Unreadable, Damaged, Whole } state = State::Missing;
    std::optional<PeImageInfo> info;  // when Whole
    std::string damage;               // when Damaged: what is wrong with the file, in words
    std::vector<std::uint8_t> bytes;  // when the file could be read

    bool IsBridge() const { return info && info->export_name == kBridgeExportName; }
};
LibraryFile ReadLibraryFile(SetupFolder& folder, const std::string& name);

// The game's sound functions (decorated names) that a library does not
// export: none for the game's own sound library.
std::vector<std::string> MissingSoundFunctions(const PeImageInfo& info);
std::size_t SoundFunctionCount();

struct SetupCheckInput {
    SetupFolder* game_folder = nullptr;      // where the game's program and Quayside's libraries lie
    SetupFolder* launcher_folder = nullptr;  // where quayside.exe lies
    SetupFolder* start_folder = nullptr;     // the launcher's current folder; none when not known
    ProcessMemory* system = nullptr;
    VersionLibrary* version = nullptr;
    const SettingsFile* settings = nullptr;
    bool settings_file_exists = false;
    std::string host_program;  // full path of the game's program, as the launch starts it
    // Why "Path" names no program though the game's program lies beside the
    // launcher, and the fix; "" when that is not so.
    std::string started_elsewhere;
    bool host_file_exists = false;
    std::string host_parameters;
    bool use_debug_scm = false;
    // The code page the launcher reads quayside.ini in (the system's); 0 when not known.
    unsigned settings_code_page = 0;
};

struct SetupReport {
    std::vector<Finding> findings;       // worst first; in order of the checks within a severity
    std::vector<int> predicted_fatal;    // fatal codes, in the order the launch would meet them

    std::size_t Count(Severity severity) const;
    // The first line of the box and the report.
    std::string Summary() const;
    // Summary, then a finding a line: the box's text (at most `max_lines` findings) and the report file's.
    // A `second_line` (the box's line naming the report file) comes right after the summary.
    std::string Text(std::size_t max_lines, const std::string& second_line = {}) const;
    // A finding as its line reads: its label, then its text.
    static std::string LineOf(const Finding& finding);
};

// The screen the check's box appears on, as the box's text is laid out:
// the work area of its monitor and the message font, in pixels.
struct CheckBoxScreen {
    int work_width = 0;
    int work_height = 0;
    int line_height = 1;
    int average_char_width = 1;
};

// The lines a line of text takes in the box, wrapped at word breaks. The
// box is taken about 5/8 of the work area wide, less its icon and margins,
// and every character as wide as the font's average: more lines than the
// system's wrap, never fewer, for ordinary text.
std::size_t WrappedLineCount(const std::string& line, const CheckBoxScreen& screen);

// How many of `findings` (worst first) the box shows below its `head` lines
// without growing taller than the work area (less its caption, button row and
// margins): all when they fit, else the first ones that leave a line for
// "... and N more".
std::size_t FindingsThatFit(const std::vector<std::string>& head, const std::vector<std::string>& findings,
                            const CheckBoxScreen& screen);

SetupReport RunSetupCheck(const SetupCheckInput& input);

// "-check" among the launcher's parameters, letter case ignored.
bool AsksForCheck(const std::vector<std::string>& parameters);

// The sections and keys of quayside.ini and who reads them.
enum class KeyReader { StartUp, Launch, Editor };
struct KnownKey {
    std::string name;
    KeyReader reader;
};
struct KnownSection {
    const char* name;
    std::vector<KnownKey> keys;               // empty: any key (numbers, names of the game)
    KeyReader any_key_reader = KeyReader::Launch;
};
const std::vector<KnownSection>& KnownSettings();

// The number of single-character edits between two names, letter case ignored.
std::size_t EditDistance(const std::string& a, const std::string& b);

}  // namespace quayside
