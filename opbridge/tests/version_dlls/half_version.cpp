// Release libraries that opbridge must not use: built with DetectVersion
// only, with AdjustOffset only, and with both but a release code (6) that no
// supported release has.
#include <windows.h>

#ifndef RELEASE_CODE
#define RELEASE_CODE 1
#endif

#ifdef WITH_DETECT_VERSION
extern "C" DWORD WINAPI DetectVersion(HANDLE) { return RELEASE_CODE; }
#endif
#ifdef WITH_ADJUST_OFFSET
extern "C" DWORD WINAPI AdjustOffset(DWORD address, DWORD) { return address; }
#endif

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
