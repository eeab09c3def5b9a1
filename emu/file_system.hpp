// The file system as the emulated process sees it: Windows paths with drive
// letters ("C:\Games\Vice City\quayside.ini") on folders of this machine that
// a test maps, names matched without regard to letter case as on Windows, a
// current folder, and files that another program holds open. The kernel32
// file functions and the C runtime's fopen share it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace emu {

class FileSystem {
public:
    // `windows_folder` ("C:\Games\Vice City") shows the files of `folder`.
    void map_folder(const std::string& windows_folder, const std::filesystem::path& folder);
    const std::vector<std::pair<std::string, std::filesystem::path>>& mappings() const { return mappings_; }

    void set_current_folder(const std::string& windows_folder) { current_ = full_path(windows_folder); }
    const std::string& current_folder() const { return current_; }

    // As GetFullPathNameA: absolute, with "." and ".." resolved and "/" read as "\".
    std::string full_path(std::string_view path) const;
    // The folder of a full path ("C:\Games" for "C:\Games\x.exe").
    static std::string folder_of(const std::string& full_path);
    // Where the file of `path` lies on this machine; a name that does not
    // exist yet keeps its spelling. Nothing outside every mapped folder.
    std::optional<std::filesystem::path> resolve(std::string_view path) const;

    // Another program holds the file open for `access` (GENERIC_READ/WRITE
    // bits; both unless given), sharing `share` (FILE_SHARE_* bits; 0 shares
    // nothing) until `release_file`.
    void hold_open(const std::string& path, std::uint32_t share = 0, std::uint32_t access = 0xC0000000u);
    // The same for a moment, as security software or the indexer opens a
    // file: until the system's tick count (GetTickCount, which Sleep
    // advances) reaches `until_tick`.
    void hold_open_until(const std::string& path, std::uint32_t until_tick, std::uint32_t share = 0,
                         std::uint32_t access = 0xC0000000u);
    void release_file(const std::string& path);
    // Whether an open for `access` (GENERIC_READ/GENERIC_WRITE bits) allowing
    // `share` conflicts with what another program holds at tick `now`.
    bool held_against(const std::string& path, std::uint32_t access, std::uint32_t share, std::uint32_t now) const;

private:
    std::vector<std::pair<std::string, std::filesystem::path>> mappings_;  // full Windows folder -> folder
    std::string current_;
    struct Holder {
        std::uint32_t share, access;
        std::optional<std::uint32_t> until_tick;  // none: until release_file
    };
    std::map<std::string, Holder> held_;  // lower-case full path -> the other program's open
};

// Letter case ignored, as Windows compares names.
bool same_name(std::string_view a, std::string_view b);

}  // namespace emu
