// Stand-in host version service. Recognises a stand-in host by the release
// signature at a fixed address of its image and translates base-layout
// addresses with the stand-in layout table. Never crashes: a handle that is
// not a stand-in host (or whose memory cannot be read) yields release 0.
#include <windows.h>

#include "standin/layout/release_layout.hpp"

namespace {

bool signature_matches(const char* bytes) {
    for (std::size_t i = 0; i < standin::kSignatureMagic.size(); ++i)
        if (bytes[i] != standin::kSignatureMagic[i]) return false;
    return true;
}

}  // namespace

extern "C" DWORD WINAPI DetectVersion(HANDLE process) {
    char signature[standin::kSignatureLength];
    SIZE_T read = 0;
    if (!ReadProcessMemory(process, reinterpret_cast<LPCVOID>(static_cast<ULONG_PTR>(standin::kSignatureAddress)),
                           signature, sizeof signature, &read) ||
        read != sizeof signature || !signature_matches(signature))
        return 0;
    const DWORD release = static_cast<unsigned char>(signature[standin::kSignatureMagic.size()]) - '0';
    return release >= standin::kFirstRelease && release <= standin::kLastRelease ? release : 0;
}

extern "C" DWORD WINAPI AdjustOffset(DWORD address, DWORD release) { return standin::translate(address, release); }

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
