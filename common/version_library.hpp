// Binding of the host version service: a DLL with the stdcall exports
// DetectVersion(process) -> release and AdjustOffset(address, release) -> address.
// Each deliverable decides for itself when to load it, how long to keep it and
// what to say when it is missing; this is only the shared mechanics.
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/release.hpp"

namespace quayside {

using DetectVersionFn = DWORD(WINAPI*)(HANDLE process);
using AdjustOffsetFn = DWORD(WINAPI*)(DWORD address, DWORD release);

enum class VersionBinding { Bound, LibraryMissing, DetectVersionMissing, AdjustOffsetMissing };

struct VersionExports {
    DetectVersionFn detect_version = nullptr;
    AdjustOffsetFn adjust_offset = nullptr;

    bool complete() const { return detect_version != nullptr && adjust_offset != nullptr; }
};

// Looks up both exports by name; says which one is missing first.
inline VersionBinding bind_version_exports(HMODULE library, VersionExports& exports) {
    exports = {};
    if (library == nullptr) return VersionBinding::LibraryMissing;
    exports.detect_version =
        reinterpret_cast<DetectVersionFn>(reinterpret_cast<void*>(GetProcAddress(library, kDetectVersionExport)));
    if (exports.detect_version == nullptr) return VersionBinding::DetectVersionMissing;
    exports.adjust_offset =
        reinterpret_cast<AdjustOffsetFn>(reinterpret_cast<void*>(GetProcAddress(library, kAdjustOffsetExport)));
    if (exports.adjust_offset == nullptr) {
        exports.detect_version = nullptr;
        return VersionBinding::AdjustOffsetMissing;
    }
    return VersionBinding::Bound;
}

// Translates a base-layout address; an entry of 0 means "absent" and is never translated.
inline std::uint32_t translate_address(const VersionExports& exports, std::uint32_t address, std::uint32_t release) {
    if (address == 0 || exports.adjust_offset == nullptr) return address;
    return exports.adjust_offset(address, release);
}

}  // namespace quayside
