// The shipped quayside.exe (dist/quayside.exe, as `make dist` lays out the
// release build's file) as the program of an emulated 32-bit process: a game folder and a personal folder
// made afresh under the system's temporary folder and mapped as
// "C:\Games\Vice City" and "C:\Users\Player\Documents" (the rest of drive C:
// a third folder), the registry's
// "Personal" value naming the latter, the launcher's command line, and the
// stand-in host of a chosen release as gta-vc.exe, which the launcher starts
// as a second emulated process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emu/process.hpp"
#include "emu/temp_folder.hpp"
#include "standin/host/host_image.hpp"

namespace quayside::shipped {

namespace fs = std::filesystem;

inline constexpr const char* kGameFolder = "C:\\Games\\Vice City";
inline constexpr const char* kPersonalFolder = "C:\\Users\\Player\\Documents";
inline constexpr const char* kShellFoldersKey =
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

fs::path release_dir();
fs::path source_dir();
fs::path dist_dir();
// The shipped launcher and the shipped settings file, from dist/.
fs::path launcher_file();
std::string shipped_settings();

struct GameFolderSetup {
    standin::Variant variant = standin::Variant::US10;
    std::optional<std::string> settings = shipped_settings();  // quayside.ini; none when empty
    bool version_library = true;    // the release build's stand-in vcversion.dll beside the launcher
    bool personal_value = true;     // the registry's "Personal" value names the personal folder
    std::string arguments = {};     // after the launcher's quoted path on its command line
    std::uint64_t instruction_budget = 400'000'000;
    // The folder of quayside.exe (with quayside.ini and vcversion.dll) and the
    // folder it is started in: the game folder, unless a test starts it as a
    // shortcut would, from folders of their own (made on the drive).
    std::string launcher_folder = kGameFolder;
    std::string current_folder = kGameFolder;
    // Where vcversion.dll lies, when not beside the launcher.
    std::string version_library_folder = {};
    // The Windows path of the game folder (where gta-vc.exe lies), a name of
    // any letters (UTF-8); game_folder() is its folder on the test's disk.
    std::string game_folder = kGameFolder;
};

class ShippedLauncher {
public:
    explicit ShippedLauncher(const GameFolderSetup& setup = {});

    emu::Process& process() { return *process_; }
    const emu::Process::LoadResult& loaded() const { return loaded_; }
    // Runs the launcher from its entry to its end.
    emu::RunResult run();

    const fs::path& game_folder() const { return game_.path(); }
    const fs::path& personal_folder() const { return personal_.path(); }
    // "C:\": every folder but the game and the personal folder lies on it.
    const fs::path& drive_root() const { return drive_.path(); }
    // The folder that holds a Windows path of the process.
    fs::path host_path(const std::string& windows_path) const;
    // The processes the launcher started.
    std::vector<const emu::ChildProcess*> hosts() const;

private:
    emu::TempFolder game_{"shipped_game"}, personal_{"shipped_personal"}, drive_{"shipped_drive"};
    std::unique_ptr<emu::Process> process_;
    emu::Process::LoadResult loaded_;
};

// A message box the launcher showed: caption, text and style.
struct Box {
    std::string caption, text;
    std::uint32_t style;
    bool operator==(const Box&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Box& box) {
    return out << box.caption << " [" << box.style << "]: " << box.text;
}

// The boxes the process showed, in order.
inline std::vector<Box> BoxesOf(const emu::Process& process) {
    std::vector<Box> boxes;
    for (const auto& box : process.message_boxes()) boxes.push_back({box.caption, box.text, box.style});
    return boxes;
}

// The text of a file, "" when it cannot be read.
std::string read_text(const fs::path& path);

// The calls on a host's memory made while it was not suspended (its main
// thread let run, or the process ended), one line each: a launch must make
// every read, write and protection change before it resumes the host.
std::vector<std::string> CallsOutsideTheSuspension(const emu::ChildProcess& host);

}  // namespace quayside::shipped
