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

    // A file's attributes (FILE_ATTRIBUTE_* bits: read-only 1, hidden 2,
    // system 4, archive 0x20) as the system keeps them beside its bytes; a
    // file that was given none has the archive bit alone.
    void set_attributes(const std::string& path, std::uint32_t attributes);
    std::uint32_t attributes(const std::string& path) const;
    // A rename takes the attributes along; a deletion ends them.
    void move_attributes(const std::string& from, const std::string& to);
    void forget_attributes(const std::string& path);

    // A folder the user may read but not change (as a folder under Program
    // Files is to a program without administrator rights): creating,
    // writing, renaming, deleting and setting attributes of what it holds
    // fail with ERROR_ACCESS_DENIED.
    void deny_changes_in(const std::string& windows_folder) { denied_.push_back(full_path(windows_folder)); }
    // Whether the entry of a full path lies in such a folder.
    bool changes_denied(const std::string& full_path) const;

    // A disk that fills up: from now on the process's writes put `bytes`
    // more bytes on it in all; the write that reaches past them puts down
    // what fits and fails with ERROR_DISK_FULL, as do the writes after it.
    void fail_writes_after(std::uint64_t bytes) { write_room_ = bytes; }
    // How many of `wanted` bytes a write may put down now (taken from the room).
    std::size_t take_write_room(std::size_t wanted);

private:
    std::vector<std::pair<std::string, std::filesystem::path>> mappings_;  // full Windows folder -> folder
    std::string current_;
    struct Holder {
        std::uint32_t share, access;
        std::optional<std::uint32_t> until_tick;  // none: until release_file
    };
    std::map<std::string, Holder> held_;  // lower-case full path -> the other program's open
    std::map<std::string, std::uint32_t> attributes_;  // lower-case full path -> attributes given
    std::optional<std::uint64_t> write_room_;          // unlimited when unset
    std::vector<std::string> denied_;                  // full Windows folders
};

// Letter case ignored, as Windows compares names.
bool same_name(std::string_view a, std::string_view b);

}  // namespace emu
