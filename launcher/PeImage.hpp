// What the setup check reads from a Windows program or library file without
// loading it: its export directory (internal name and function names) and its
// version resource. Works on the bytes of the file, 32-bit or 64-bit alike,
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

struct PeImageInfo {
    std::string export_name;            // the export directory's internal name; empty without one
    std::vector<std::string> exports;   // exported names, as stored
    std::optional<FileVersionInfo> version;
    bool cut_short = false;  // a section's data runs past the end of the file
};

// Empty when the bytes are no PE image.
std::optional<PeImageInfo> ReadPeImage(std::span<const std::uint8_t> file);

}  // namespace quayside
