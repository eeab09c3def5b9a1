// holdbases.dll, a library of the i686 stand-in game's "taken" variant, in
// which the loader must relocate Quayside's three DLLs. Its own image lies
// where mss32.dll prefers to load (its base is set at link time, its size
// covers the bridge's image): the game imports it before mss32.dll, so the
// loader, mapping the imports in order, finds that place taken. Its attach
// reserves the places that opbridge.asi and streetflow.asi prefer (read from
// their files in the game's folder) before the bridge loads them at the
// game's entry.
//
// No C runtime: only kernel32.
#include <windows.h>

#include <cstdint>

namespace {

// Room up to the end of the bridge's image (its size is 0xD000 today): the
// test reads both from the files and says so when this no longer covers it.
constexpr std::uint32_t kRoom = 0x40000;
// Written at the attach, so that it stays in the image.
volatile char room[kRoom];

// The preferred base and image size of a DLL file, from its headers; false
// when the file cannot be read as one.
bool preferred_place(const char* path, std::uint32_t& base, std::uint32_t& size) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    static unsigned char headers[0x400];
    DWORD got = 0;
    const bool read = ReadFile(file, headers, sizeof headers, &got, nullptr) && got == sizeof headers;
    CloseHandle(file);
    if (!read || headers[0] != 'M' || headers[1] != 'Z') return false;
    auto word = [](const unsigned char* at) {
        return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
               std::uint32_t{at[3]} << 24;
    };
    const std::uint32_t pe = word(headers + 0x3C);
    if (pe > sizeof headers - 0x60 || word(headers + pe) != 0x00004550) return false;
    const unsigned char* optional = headers + pe + 24;
    base = word(optional + 28);
    size = word(optional + 56);
    return true;
}

// `path` holds the game's folder up to `folder_end`; the name goes there.
void reserve_place_of(char* path, char* folder_end, const char* name) {
    char* at = folder_end;
    while (*name) *at++ = *name++;
    *at = 0;
    std::uint32_t base = 0, size = 0;
    if (preferred_place(path, base, size))
        VirtualAlloc(reinterpret_cast<void*>(static_cast<std::uintptr_t>(base)), size, MEM_RESERVE, PAGE_NOACCESS);
}

}  // namespace

extern "C" BOOL WINAPI holdbases_attach(HINSTANCE, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    room[0] = 1;  // the room is part of the image
    static char path[MAX_PATH + 32];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return TRUE;
    char* folder_end = path + length;
    while (folder_end > path && folder_end[-1] != '\\') --folder_end;
    reserve_place_of(path, folder_end, "opbridge.asi");
    reserve_place_of(path, folder_end, "streetflow.asi");
    return TRUE;
}

// The one export that the game imports, so that the import is a real one.
extern "C" __declspec(dllexport) int holdbases_places() { return kRoom; }
