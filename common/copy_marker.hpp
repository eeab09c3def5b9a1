// One working copy of a plug-in per process. An outside plug-in loader may
// map a second copy of a plug-in that mss32.dll has started already (from
// scripts\ or plugins\, or under another file name): the system takes
// another path for another module, and that copy's attach would make every
// patch a second time. The copies agree through a named mutex,
// "Local\Quayside <plug-in> <process id>": the name belongs to the plug-in
// and to this process, not to the module's path or file name, and it lives
// exactly as long as a handle to it is open, so it goes with the process
// and never outlives it; the process id keeps two games of one session
// apart. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>

namespace quayside {

struct CopyMarker {
    HANDLE handle = nullptr;   // held by the working copy; null when none was made
    bool second_copy = false;  // another copy holds the marker: this one does nothing
};

// Takes the marker of `plug_in` (L"opbridge", L"streetflow"). When no
// marker can be made at all, the copy works as if it were the only one: a
// plug-in that did nothing for want of a mutex would be a worse fault.
inline CopyMarker take_copy_marker(const wchar_t* plug_in) {
    wchar_t name[64] = L"Local\\Quayside ";
    std::size_t at = 0;
    while (name[at] != L'\0') ++at;
    for (; *plug_in != L'\0' && at + 12 < sizeof name / sizeof name[0]; ++plug_in) name[at++] = *plug_in;
    name[at++] = L' ';
    wchar_t digits[10];
    std::size_t count = 0;
    for (std::uint32_t id = GetCurrentProcessId(); count == 0 || id != 0; id /= 10)
        digits[count++] = static_cast<wchar_t>(L'0' + id % 10);
    while (count > 0) name[at++] = digits[--count];
    name[at] = L'\0';

    HANDLE handle = CreateMutexW(nullptr, FALSE, name);
    if (handle == nullptr) return {};
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(handle);
        return {nullptr, true};
    }
    return {handle, false};
}

// Gives the marker up, for a copy whose patches are gone again.
inline void release_copy_marker(CopyMarker& marker) {
    if (marker.handle != nullptr) CloseHandle(marker.handle);
    marker = {};
}

}  // namespace quayside
