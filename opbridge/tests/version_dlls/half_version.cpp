// A release library that lacks one of its two exports, for the tests of
// opbridge's binding: built once with DetectVersion only and once with
// AdjustOffset only.
#include <windows.h>

#ifdef WITH_DETECT_VERSION
extern "C" DWORD WINAPI DetectVersion(HANDLE) { return 1; }
#endif
#ifdef WITH_ADJUST_OFFSET
extern "C" DWORD WINAPI AdjustOffset(DWORD address, DWORD) { return address; }
#endif

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
