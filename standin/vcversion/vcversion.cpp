// Stand-in host version service. Recognises a stand-in host by the release
// signature at a fixed address of its image and translates base-layout
// addresses with the stand-in layout table. Never crashes: a handle that is
// not a stand-in host (or whose memory cannot be read) yields release 0.
#include <windows.h>

#include "standin/layout/release_layout.hpp"

namespace {

// The plug-ins ask about their own process (its pseudo-handle): its memory is
// read directly. ReadProcessMemory would do too on Windows, but not under
// i386 wine through qemu, whose server reads another address space.
bool read_own_signature(char* signature) {
    const auto* at = reinterpret_cast<const char*>(static_cast<ULONG_PTR>(standin::kSignatureAddress));
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(at, &info, sizeof info) != sizeof info || info.State != MEM_COMMIT ||
        (info.Protect & (PAGE_NOACCESS | PAGE_GUARD)) != 0)
        return false;
    for (std::uint32_t i = 0; i < standin::kSignatureLength; ++i) signature[i] = at[i];  // one page: 0x401000 is aligned
    return true;
}

}  // namespace

extern "C" DWORD WINAPI DetectVersion(HANDLE process) {
    char signature[standin::kSignatureLength];
    SIZE_T read = 0;
    if (process == GetCurrentProcess()) {
        if (!read_own_signature(signature)) return 0;
        read = sizeof signature;
    } else if (!ReadProcessMemory(process, reinterpret_cast<LPCVOID>(static_cast<ULONG_PTR>(standin::kSignatureAddress)),
                                  signature, sizeof signature, &read)) {
        return 0;
    }
    return standin::release_from_signature(signature, static_cast<std::uint32_t>(read));
}

extern "C" DWORD WINAPI AdjustOffset(DWORD address, DWORD release) { return standin::translate(address, release); }

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
