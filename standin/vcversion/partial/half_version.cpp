// Release libraries that the deliverables must not use: built with DetectVersion
// only, with AdjustOffset only, and with both but a release code (0 or 6) that
// no supported release has. And one they may use whose translation is uneven:
// release 1, but the host code from 0x4A6000 to 0x4A7000 lies 0x20 bytes
// further on, so that a distance between two host places is not kept.
#include <windows.h>

#ifndef RELEASE_CODE
#define RELEASE_CODE 1
#endif

#ifdef WITH_DETECT_VERSION
extern "C" DWORD WINAPI DetectVersion(HANDLE) { return RELEASE_CODE; }
#endif
#ifdef WITH_ADJUST_OFFSET
#ifdef UNEVEN_SHIFT
extern "C" DWORD WINAPI AdjustOffset(DWORD address, DWORD) {
    return address >= 0x4A6000 && address < 0x4A7000 ? address + 0x20 : address;
}
#else
extern "C" DWORD WINAPI AdjustOffset(DWORD address, DWORD) { return address; }
#endif
#endif

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
