// Stand-in host version service. Recognises a stand-in host by the release
// signature at a fixed address of its image and translates base-layout
// addresses with the stand-in layout table. Never crashes: a handle that is
// not a stand-in host (or whose memory cannot be read) yields release 0.
#include <windows.h>

#include "standin/layout/release_layout.hpp"

extern "C" DWORD WINAPI DetectVersion(HANDLE process) {
    char signature[standin::kSignatureLength];
    SIZE_T read = 0;
    if (!ReadProcessMemory(process, reinterpret_cast<LPCVOID>(static_cast<ULONG_PTR>(standin::kSignatureAddress)),
                           signature, sizeof signature, &read))
        return 0;
    return standin::release_from_signature(signature, static_cast<std::uint32_t>(read));
}

extern "C" DWORD WINAPI AdjustOffset(DWORD address, DWORD release) { return standin::translate(address, release); }

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
