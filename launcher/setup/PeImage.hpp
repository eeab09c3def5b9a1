// What the setup check reads from a Windows program or library file without
// loading it: its export directory (internal name and function names), the
// functions it imports (ordinary and delay-loaded) and its version resource.
// Works on the bytes of the file, 32-bit or 64-bit alike,
// so a launcher of either width can read the game's 32-bit libraries.
// Platform-neutral.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quayside {

struct FileVersionInfo {
    std::string file_version;  // "1.2.3.4", from the fixed part
    std::string product_name;
    std::string file_description;
};

// One function a file imports: by name, or by ordinal (the number the
// library's export table gives it) when it has no name.
struct ImportedFunction {
    std::string name;                     // empty when imported by ordinal
    std::optional<std::uint32_t> ordinal;  // when imported by ordinal
};

// A library a file imports from, as its import table names it (letter case
// as stored), with the functions it takes from it.
struct ImportedLibrary {
    std::string name;
    bool delay_loaded = false;  // from the Delay Import table: loaded at the first call
    std::vector<ImportedFunction> functions;
};

struct PeImageInfo {
    std::string export_name;            // the export directory's internal name; empty without one
    std::vector<std::string> exports;   // exported names, as stored
    std::vector<ImportedLibrary> imports;  // in the order of the import table, then the Delay Import table
    std::optional<FileVersionInfo> version;
    bool cut_short = false;  // a section's data runs past the end of the file
    // An import table that points outside the file's sections or never ends:
    // the system's loader refuses such a file. (A broken Delay Import table
    // is only read as far as it goes: the loader does not use it.)
    bool imports_damaged = false;
};

// Empty when the bytes are no PE image.
std::optional<PeImageInfo> ReadPeImage(std::span<const std::uint8_t> file);

}  // namespace quayside
