// Release codes of the host and the names under which the host version
// service is found. Platform-neutral.
#pragma once

#include <cstdint>

namespace quayside {

// The one-byte code that the version service's DetectVersion returns.
enum ReleaseCode : std::uint8_t {
    kReleaseUnknown = 0,
    kReleaseUS10 = 1,  // the base layout
    kReleaseUS11 = 2,
    kReleaseAUS10 = 3,
    kReleaseGER10 = 4,
    kReleaseGER11 = 5,
};

constexpr bool is_supported_release(std::uint32_t code) { return code >= kReleaseUS10 && code <= kReleaseGER11; }

inline constexpr const char* kVersionLibraryFile = "vcversion.dll";
inline constexpr const char* kDetectVersionExport = "DetectVersion";
inline constexpr const char* kAdjustOffsetExport = "AdjustOffset";

}  // namespace quayside
