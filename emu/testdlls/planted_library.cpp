// A stranger's library planted as vcversion.dll in a folder a program is
// started in: with both exports of the release library, so that a program
// that loads it would use it, and a mark that it was loaded, written beside
// itself ("planted-library-loaded.txt") as its entry runs, which a test
// looks for.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(instance, path, MAX_PATH);
    while (length > 0 && path[length - 1] != '\\' && path[length - 1] != '/') --length;
    static const char kMark[] = "planted-library-loaded.txt";
    if (length + sizeof kMark > MAX_PATH) return TRUE;
    for (DWORD i = 0; i < sizeof kMark; ++i) path[length + i] = kMark[i];
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, "loaded", 6, &written, nullptr);
        CloseHandle(file);
    }
    OutputDebugStringA("planted_library: loaded");
    return TRUE;
}

// Release 2 for any process, addresses unchanged: a launcher using them
// would write into the game where this library says.
extern "C" DWORD WINAPI DetectVersion(HANDLE) { return 2; }
extern "C" DWORD WINAPI AdjustOffset(DWORD address, DWORD) { return address; }
